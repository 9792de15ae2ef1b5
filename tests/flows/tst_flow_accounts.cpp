// Accounts through the real window against the fake services: adding accounts by
// typing their addresses, fetching changes with the update button, signing in
// again, unsupported addresses, removal in the settings' account tab, and a
// quiet close.
// ROSTELLA_FLOW_VARIANT picks the provider of the first account ("google" or
// "microsoft"); the second account is of the other provider.
#include "AppHarness.h"
#include "AppStartup.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {
struct Account {
    QString email;
    int cloudType = 1;
    int seeded = 0;
};
} // namespace

class TstFlowAccounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addFirstAccountByTyping();
    void addSecondAccount();
    void expandingAgainDoesNotFetch();
    void updateButtonRunsIncrementalPass();
    void throttledFetchSaysServiceBusy();
    void refusedFetchEndsBusyState();
    void signInAgainAfterRevokedRefreshToken();
    void unsupportedAddress();
    void lookupKeepsWindowPainting();
    void removeExpandedAccountInAccountTab();
    void aboutWindow();
    void updatePrompt();
    void closeButtonIsQuiet();
    void cleanupTestCase();

private:
    bool google() const { return qgetenv("ROSTELLA_FLOW_VARIANT") != "microsoft"; }
    QString flow(const QString& name) const { return name + (google() ? "-google" : "-microsoft"); }
    QAbstractItemModel* model(const char* name) const;
    int localId(const QString& email) const;
    int localContacts(const QString& email) const;
    int listingRequests(const Account& account) const;
    void addContactInCloud(const Account& account, const QString& givenName);
    // Opens the add-account dialog (unless it is open), types the address and
    // goes through both steps; waits for the sign-in to finish.
    // checkSteps: the layout check of each of the dialog's three steps.
    void signIn(const QString& email, bool dialogAlreadyOpen = false, bool checkSteps = false);
    QString row(const QString& email) const { return "accountRow:" + email; }
    // Whether the info bar shows this text now.
    bool messageOnScreen(const QString& text) const;

    AppHarness* m_app = nullptr;
    Account m_first;
    Account m_second;
};

QAbstractItemModel* TstFlowAccounts::model(const char* name) const
{
    return qobject_cast<QAbstractItemModel*>(
        m_app->qmlEngine()->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>());
}

int TstFlowAccounts::localId(const QString& email) const
{
    const QVariant id = sqlScalar("SELECT id FROM Account WHERE account = ?", {email});
    return id.isValid() ? id.toInt() : -1;
}

int TstFlowAccounts::localContacts(const QString& email) const
{
    return sqlScalar("SELECT COUNT(*) FROM Contact WHERE is_deleted = 0 AND account_id = "
                     "(SELECT id FROM Account WHERE account = ?)",
                     {email})
        .toInt();
}

int TstFlowAccounts::listingRequests(const Account& account) const
{
    const auto service = account.cloudType == 1 ? FakeCloud::People : FakeCloud::Graph;
    const QString token = m_app->fake().tokens(account.email).accessToken;
    int n = 0;
    for (const FakeCloud::LoggedRequest& r : m_app->fake().requests(service)) {
        const bool listing = r.path.endsWith("/connections") || r.path.contains("/contacts/delta");
        if (listing && r.headers.value("authorization").endsWith(token))
            ++n;
    }
    return n;
}

void TstFlowAccounts::addContactInCloud(const Account& account, const QString& givenName)
{
    if (account.cloudType == 1) {
        m_app->fake().addGooglePerson(account.email,
                                      QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", givenName},
                                                                                   {"familyName", "Newcomer"}}}}});
    } else {
        m_app->fake().addGraphContact(account.email,
                                      QJsonObject{{"givenName", givenName}, {"surname", "Newcomer"}});
    }
}

void TstFlowAccounts::signIn(const QString& email, bool dialogAlreadyOpen, bool checkSteps)
{
    if (!dialogAlreadyOpen)
        QVERIFY(m_app->click("addAccountRowButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep1"));
    QVERIFY(m_app->typeInto("addAccountDialog/emailBox", email));
    if (checkSteps)
        QVERIFY(m_app->checkScreen(flow("add-account-address")));
    QVERIFY(m_app->click("addAccountDialog/addressContinueButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep2"));
    const bool microsoft = email.endsWith("@outlook.com");
    QCOMPARE(m_app->property("addAccountDialog/syncTitle", "text").toString(),
             microsoft ? QString("Sync your Microsoft accounts") : QString("Sync your Gmail accounts"));
    if (checkSteps)
        QVERIFY(m_app->checkScreen(flow("add-account-provider")));
    const int followed = m_app->consentPagesFollowed();
    // The last step waits for the browser: held there while it is checked.
    m_app->setFollowConsent(!checkSteps);
    m_app->clearOpenedUrls();
    QVERIFY(m_app->click("addAccountDialog/providerContinueButton"));
    if (checkSteps) {
        QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep3"));
        QVERIFY(m_app->waitFor([&] { return !m_app->openedUrls().isEmpty(); }));
        QVERIFY(m_app->checkScreen(flow("add-account-waiting")));
        m_app->setFollowConsent(true);
        m_app->openUrl(m_app->openedUrls().constLast());
    }
    // The browser has the consent page; the relay page hands the result back.
    QVERIFY(m_app->waitFor([&] { return m_app->consentPagesFollowed() > followed; }));
    QVERIFY(m_app->waitForMessage("info", "Account authorization successful."));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("addAccountDialog"); }));
}

void TstFlowAccounts::initTestCase()
{
    m_app = new AppHarness();
    m_first = google() ? Account{"ann.first@gmail.com", 1, 40} : Account{"ann.first@outlook.com", 7, 40};
    m_second = google() ? Account{"bo.second@outlook.com", 7, 25} : Account{"bo.second@gmail.com", 1, 25};
    for (const Account& a : {m_first, m_second}) {
        m_app->fake().addAccount(a.email, a.cloudType);
        const auto contacts = FakeCloudSeed::generate(a.seeded, a.cloudType == 1 ? 11 : 12);
        if (a.cloudType == 1)
            m_app->fake().addGoogleContacts(a.email, contacts);
        else
            m_app->fake().addGraphContacts(a.email, contacts);
    }
    QVERIFY(m_app->start());
    m_app->window()->resize(1280, 800);
}

void TstFlowAccounts::cleanupTestCase()
{
    delete m_app;
}

void TstFlowAccounts::addFirstAccountByTyping()
{
    // With no account the dialog comes up by itself.
    QVERIFY(m_app->waitForVisible("addAccountDialog"));
    QCOMPARE(m_app->property("addAccountDialog/addAccountTitle", "text").toString(),
             QString("Add all your email accounts"));
    // Continue stays off until the text is an address.
    QVERIFY(m_app->typeInto("addAccountDialog/emailBox", "ann.first@"));
    QVERIFY(!m_app->item("addAccountDialog/addressContinueButton")->isEnabled());
    signIn(m_first.email, true, true);

    // The new account is selected, its contacts listed and its busy state over.
    QVERIFY(m_app->waitForProperty(row(m_first.email), "isExpansion", true));
    QVERIFY(m_app->waitForMessage("info", "Contacts are up to date."));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "busy", false));
    QCOMPARE(localContacts(m_first.email), m_first.seeded);
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == m_first.seeded; }));
    QCOMPARE(m_app->call("accountListView", "currentAccountId").toInt(), localId(m_first.email));
    // The "All contacts" button is on and shows the count.
    QVERIFY(m_app->waitForProperty(row(m_first.email) + "/allContactsButton", "count", m_first.seeded));
    QCOMPARE(m_app->property(row(m_first.email), "currentActiveButton").toInt(), 1);
    QVERIFY(m_app->checkScreen(flow("account-added")));
}

void TstFlowAccounts::addSecondAccount()
{
    m_app->clearMessages();
    signIn(m_second.email);
    QVERIFY(m_app->waitForProperty(row(m_second.email), "isExpansion", true));
    QVERIFY(m_app->waitForProperty(row(m_second.email), "busy", false));
    QCOMPARE(m_app->property(row(m_first.email), "isExpansion").toBool(), false);
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == m_second.seeded; }));
    QCOMPARE(m_app->call("accountListView", "currentAccountId").toInt(), localId(m_second.email));
    QCOMPARE(model("accountListModel")->rowCount(), 2);
    QVERIFY(m_app->checkScreen(flow("second-account")));
}

void TstFlowAccounts::expandingAgainDoesNotFetch()
{
    const int before = listingRequests(m_first);
    QVERIFY(m_app->click(row(m_first.email) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "isExpansion", true));
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == m_first.seeded; }));
    // A second click collapses the row and changes nothing else.
    QVERIFY(m_app->click(row(m_first.email) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "isExpansion", false));
    QCOMPARE(model("contactsListModel")->rowCount(), m_first.seeded);
    QVERIFY(m_app->click(row(m_first.email) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "isExpansion", true));
    QCOMPARE(listingRequests(m_first), before);
    QCOMPARE(m_app->property(row(m_first.email), "busy").toBool(), false);
}

void TstFlowAccounts::updateButtonRunsIncrementalPass()
{
    // Favourites first: the update button switches the row back to all contacts.
    QVERIFY(m_app->click(row(m_first.email) + "/favoritesButton"));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "currentActiveButton", 0));
    addContactInCloud(m_first, "Nadia");
    m_app->fake().clearRequests();
    m_app->clearMessages();
    QVERIFY(m_app->click(row(m_first.email) + "/updateButton"));
    QCOMPARE(m_app->property(row(m_first.email), "busy").toBool(), true);
    QVERIFY(m_app->waitForMessage("info", "Contacts are up to date."));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "busy", false));
    QCOMPARE(m_app->property(row(m_first.email), "currentActiveButton").toInt(), 1);
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == m_first.seeded + 1; }));
    // Incremental: the listing carried the stored sync token or delta link.
    const auto requests = m_app->fake().requests(m_first.cloudType == 1 ? FakeCloud::People : FakeCloud::Graph);
    bool incremental = false;
    for (const auto& r : requests)
        incremental = incremental || r.hasQuery("syncToken") || r.hasQuery("$deltatoken");
    QVERIFY(incremental);
    QVERIFY(m_app->env().logText().contains("requestGetUpdatedContacts => accountName: " + m_first.email + "."));
    m_first.seeded += 1;
}

bool TstFlowAccounts::messageOnScreen(const QString& text) const
{
    for (QObject* item : m_app->findAll("infoBarText")) {
        if (item->property("visible").toBool() && item->property("text").toString() == text)
            return true;
    }
    return false;
}

void TstFlowAccounts::throttledFetchSaysServiceBusy()
{
    // The service throttles the pass's first request and names a long wait:
    // the program hears of the wait only when its window next runs events,
    // and says nothing of a wait already over by then (a loaded machine).
    const QString busy = QString::fromUtf8("The service is busy, retrying\u2026");
    const auto service = m_first.cloudType == 1 ? FakeCloud::People : FakeCloud::Graph;
    m_app->fake().setRetryAfter(service, 503, FakeCloud::RetryAfter::Seconds, 250);
    m_app->fake().failNext(service, 1, 503);
    m_app->clearMessages();
    // The last pass's word still on screen (kept there, whatever the machine's pace).
    const QPair<QString, QString> upToDate{"info", "Contacts are up to date."};
    m_app->call("mainWindow", "showInfo", {upToDate.second, "", -1});
    // The request sent again after the wait gets no answer yet: the message
    // stays for as long as the pass waits on the service, and the pass is
    // still running. The fake holds its answers from the moment the message
    // shows.
    const QMetaObject::Connection hangOnMessage
        = connect(m_app, &AppHarness::messageShown, this, [&](const QString&, const QString& text) {
              if (text == busy)
                  m_app->fake().setHang(service, true);
          });
    QVERIFY(m_app->click(row(m_first.email) + "/updateButton"));
    const bool said = m_app->waitForMessage("info", busy);
    disconnect(hangOnMessage);
    QVERIFY(said);
    // A pass that runs makes it stale: only the busy message is left.
    QCOMPARE(m_app->shownMessages().count(upToDate), 0);
    QVERIFY(messageOnScreen(busy));
    QVERIFY(m_app->property(row(m_first.email), "busy").toBool());
    QVERIFY(m_app->checkScreen(flow("service-busy")));
    QVERIFY(messageOnScreen(busy));

    m_app->fake().setHang(service, false);
    QVERIFY(m_app->waitForMessage("info", "Contacts are up to date."));
    QVERIFY(m_app->waitFor([&] { return !messageOnScreen(busy); }));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "busy", false));
    QCOMPARE(m_app->messages().count({"info", busy}), 1);
    m_app->fake().setRetryAfter(service, 503, FakeCloud::RetryAfter::None);

    // A pass's end says so once, even with the word of the pass before still shown.
    m_app->call("mainWindow", "showInfo", {upToDate.second, "", -1});
    QVERIFY(m_app->click(row(m_first.email) + "/updateButton"));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "busy", false));
    QCOMPARE(m_app->shownMessages().count(upToDate), 1);
}

void TstFlowAccounts::refusedFetchEndsBusyState()
{
    // A pass of the first account is slow; the second account's fetch is refused
    // meanwhile and its button must not keep spinning.
    const auto service = m_first.cloudType == 1 ? FakeCloud::People : FakeCloud::Graph;
    m_app->fake().setDelay(service, 1500);
    QVERIFY(m_app->click(row(m_first.email) + "/updateButton"));
    QVERIFY(m_app->property(row(m_first.email), "busy").toBool());
    QVERIFY(m_app->click(row(m_second.email) + "/updateButton"));
    QVERIFY(m_app->waitForProperty(row(m_second.email), "busy", false, 1000));
    QVERIFY(m_app->property(row(m_first.email), "busy").toBool());
    QVERIFY(m_app->env().logText().contains("The last operation has not been completed yet. account_email:"
                                            + m_second.email));
    m_app->fake().setDelay(service, 0);
    QVERIFY(m_app->waitForProperty(row(m_first.email), "busy", false));
    // The second account is expanded now and shows its stored contacts.
    QVERIFY(m_app->waitForProperty(row(m_second.email), "isExpansion", true));
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == m_second.seeded; }));

    // An account whose row vanished from the database: nothing starts, nothing spins.
    const QString ghost = "ghost.account@gmail.com";
    m_app->call("accountListView", "requestGetUpdatedContacts", {ghost, true});
    QVERIFY(m_app->property("accountListView", "busyAccounts").toList().isEmpty());
}

void TstFlowAccounts::signInAgainAfterRevokedRefreshToken()
{
    // An hour later the access token has expired, and the service no longer
    // accepts the refresh token.
    m_app->fake().revokeRefreshToken(m_first.email);
    m_app->fake().expireAccessTokens(m_first.email);
    QVERIFY(sqlExec("UPDATE Account SET created_at = ? WHERE account = ?",
                    {QDateTime::currentDateTime().addSecs(-7200).toString("yyyy-MM-ddTHH:mm:ss"), m_first.email}));
    addContactInCloud(m_first, "Otto");
    m_app->clearMessages();

    QVERIFY(m_app->click(row(m_first.email) + "/updateButton"));
    QVERIFY(m_app->waitForMessage("error", "The account authorization has expired, please reauthorize."));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "busy", false));
    QVERIFY(m_app->waitForVisible("addAccountDialog"));
    QCOMPARE(m_app->property("addAccountDialog/addAccountTitle", "text").toString(),
             QString("Reauthorize your email account"));
    QCOMPARE(m_app->property("addAccountDialog/emailBox", "text").toString(), m_first.email);
    QCOMPARE(m_app->property("addAccountDialog", "action").toInt(), 2);
    QVERIFY(m_app->checkScreen(flow("reauthorize")));

    QVERIFY(m_app->click("addAccountDialog/addressContinueButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep2"));
    QVERIFY(m_app->click("addAccountDialog/providerContinueButton"));
    QVERIFY(m_app->waitForMessage("info", "Account authorization successful."));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("addAccountDialog"); }));
    // The renewed account is the one selected, and its changes arrive.
    QVERIFY(m_app->waitForProperty(row(m_first.email), "isExpansion", true));
    QVERIFY(m_app->waitForProperty(row(m_first.email), "busy", false));
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == m_first.seeded + 1; }));
    m_first.seeded += 1;
    QCOMPARE(model("accountListModel")->rowCount(), 2);
}

void TstFlowAccounts::unsupportedAddress()
{
    m_app->setMailLookupScript(QString());
    m_app->clearMessages();
    QVERIFY(m_app->click("addAccountRowButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep1"));
    QVERIFY(m_app->typeInto("addAccountDialog/emailBox", "someone@example.org"));
    QVERIFY(m_app->click("addAccountDialog/addressContinueButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep2"));
    QCOMPARE(m_app->property("addAccountDialog", "emailType").toInt(), -1);
    QCOMPARE(m_app->property("addAccountDialog/syncTitle", "text").toString(), QString("Checking your email provider"));
    QVERIFY(m_app->click("addAccountDialog/providerContinueButton"));
    QVERIFY(m_app->waitForMessage("error", "The email provider is not supported."));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep1"));
    QVERIFY(m_app->checkScreen(flow("unsupported-address")));
    QVERIFY(m_app->click("addAccountDialog/addAccountClose"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("addAccountDialog"); }));
    QCOMPARE(model("accountListModel")->rowCount(), 2);
}

void TstFlowAccounts::lookupKeepsWindowPainting()
{
    // A company domain whose mail is at Google; the look-up takes a while.
    m_app->setMailLookupScript("sleep 2\necho 'corp.example mail exchanger = 10 aspmx.l.google.com.'");
    QVERIFY(m_app->click("addAccountRowButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep1"));
    QVERIFY(m_app->typeInto("addAccountDialog/emailBox", "pat@corp.example"));

    QSignalSpy frames(m_app->window(), &QQuickWindow::frameSwapped);
    bool sawBusy = false;
    int framesWhileBusy = 0;
    QTimer probe;
    probe.setInterval(50);
    connect(&probe, &QTimer::timeout, this, [&] {
        if (m_app->property("addAccountDialog", "busy").toBool()) {
            sawBusy = true;
            framesWhileBusy = frames.count();
        }
    });
    probe.start();
    QVERIFY(m_app->click("addAccountDialog/addressContinueButton"));
    probe.stop();
    QVERIFY2(sawBusy, "the dialog did not show its busy state during the look-up");
    QVERIFY2(framesWhileBusy >= 5, qPrintable(QString("frames painted during the look-up: %1").arg(framesWhileBusy)));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep2"));
    QCOMPARE(m_app->property("addAccountDialog", "emailType").toInt(), 1);
    QVERIFY(m_app->click("addAccountDialog/providerCancelButton"));
    QVERIFY(m_app->waitForVisible("addAccountDialog/addAccountStep1"));
    QVERIFY(m_app->click("addAccountDialog/addAccountClose"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("addAccountDialog"); }));
    m_app->setMailLookupScript(QString());
}

void TstFlowAccounts::removeExpandedAccountInAccountTab()
{
    QVERIFY(m_app->waitForProperty(row(m_first.email), "isExpansion", true));
    // Settings, "Account" tab.
    QVERIFY(m_app->click("settingsButton"));
    QVERIFY(m_app->waitForVisible("settingDialog"));
    QVERIFY(m_app->click("settingDialog/tab:Account"));
    QVERIFY(m_app->waitForVisible("settingDialog/accountManagerTab"));
    QVERIFY(m_app->waitForVisible("managedAccount:" + m_first.email));
    QCOMPARE(m_app->property("managedAccount:" + m_second.email + "/serviceName", "text").toString(),
             m_second.cloudType == 1 ? QString("Gmail") : QString("Outlook"));
    QVERIFY(m_app->checkScreen(flow("account-tab")));

    // "No" keeps the account.
    QVERIFY(m_app->click("managedAccount:" + m_first.email + "/removeAccountButton"));
    QVERIFY(m_app->waitForVisible("removeAccountDialog"));
    QVERIFY(m_app->click("removeAccountDialog/negativeButton"));
    QVERIFY(m_app->waitForVisible("removeAccountDialog", false));
    QCOMPARE(model("accountListModel")->rowCount(), 2);

    QVERIFY(m_app->click("managedAccount:" + m_first.email + "/removeAccountButton"));
    QVERIFY(m_app->waitForVisible("removeAccountDialog"));
    QCOMPARE(m_app->property("removeAccountDialog", "message").toString(),
             QString("Are you sure you want to remove this account from this device?"));
    QVERIFY(m_app->checkScreen(flow("account-remove-question")));
    QVERIFY(m_app->click("removeAccountDialog/positiveButton"));
    QVERIFY(m_app->waitFor([&] { return model("accountListModel")->rowCount() == 1; }));
    QVERIFY(m_app->waitFor([&] { return !m_app->find(row(m_first.email)); }));
    // Nothing of the removed account stays in the window; the other account's data stays.
    QCOMPARE(model("contactsListModel")->rowCount(), 0);
    QCOMPARE(model("labelsListModel")->rowCount(), 0);
    QCOMPARE(m_app->property("accountListView", "expansionAccountIndex").toInt(), -1);
    QCOMPARE(localId(m_first.email), -1);
    QCOMPARE(localContacts(m_second.email), m_second.seeded);
    QCOMPARE(m_app->fake().hasAccount(m_first.email), true);
    QVERIFY(m_app->click("settingDialog/settingClose"));
    QVERIFY(m_app->waitFor([&] { return !m_app->find("settingDialog"); }));

    QVERIFY(m_app->click(row(m_second.email) + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty(row(m_second.email), "isExpansion", true));
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == m_second.seeded; }));
    QVERIFY(m_app->checkScreen(flow("account-removed")));
}

void TstFlowAccounts::aboutWindow()
{
    QVERIFY(m_app->click("menuButton"));
    QVERIFY(m_app->waitForVisible("appMenu/aboutItem"));
    QVERIFY(m_app->click("appMenu/aboutItem"));
    QVERIFY(m_app->waitForVisible("aboutWindow"));
    auto* about = qobject_cast<QQuickWindow*>(m_app->find("aboutWindow"));
    QVERIFY(about && QTest::qWaitForWindowExposed(about));
    QVERIFY(m_app->checkScreen(flow("about-window")));
    about->close();
    QVERIFY(m_app->waitFor([&] { return !m_app->find("aboutWindow"); }));
}

void TstFlowAccounts::updatePrompt()
{
    m_app->fake().setUpdateAnswer(400, "2.1.0", "https://download.example.test/rostella-2.1.0.exe");
    QVERIFY(m_app->click("menuButton"));
    QVERIFY(m_app->waitForVisible("appMenu/checkUpdatesItem"));
    QVERIFY(m_app->click("appMenu/checkUpdatesItem"));
    QVERIFY(m_app->waitForVisible("updateDialog"));
    QVERIFY(m_app->checkScreen(flow("update-prompt")));
    // "No" leaves the offer for another time.
    QVERIFY(m_app->click("updateDialog/negativeButton"));
    QVERIFY(m_app->waitForVisible("updateDialog", false));
}

void TstFlowAccounts::closeButtonIsQuiet()
{
    // Nothing at all is written from the click on.
    const QStringList lines = m_app->closeWithButton();
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
}

ROSTELLA_HARNESS_MAIN(TstFlowAccounts)
#include "tst_flow_accounts.moc"
