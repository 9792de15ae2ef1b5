// The window around the accounts, through the real program against the fake
// services: the default account shown at start (so the search box works at
// once), the application menu, the About window and the update prompt.
#include "AppHarness.h"
#include "AppStartup.h"
#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"
#include "models/DbSqliteHelper.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QPainter>
#include <QQuickWindow>
#include <QBackingStore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {
// Paints straight onto the window on screen, past its scene: pixels a
// partial update would leave behind until the next full repaint.
void paintStray(QQuickWindow* window, const QRect& where)
{
    QBackingStore store(window);
    // A new backing store has no size, so it takes the window's size before painting; `where` can
    // then be given in window coordinates.
    store.resize(window->size());
    store.beginPaint(where);
    {
        // The inner block destroys the painter before endPaint(), because no painter may still be
        // active on the store's device at that point.
        QPainter painter(store.paintDevice());
        painter.fillRect(where, Qt::red);
    }
    store.endPaint();
    // Painting changes only the store's buffer; the flush is what puts the red rectangle on the
    // window, and only that rectangle.
    store.flush(where);
}

// kFirst is inserted first, but the settings name kDefault, so a program that simply took the
// first account would fail the start test.
const QString kFirst = "first.account@gmail.com";
const QString kDefault = "default.account@outlook.com";
// 30 generated contacts plus the two called Samename. The other account has 12, so a list of 32
// rows also shows whose contacts are listed.
const int kDefaultContacts = 32;
const char* kNewest = "Vorlane Rostella " ROSTELLA_VERSION " is currently the newest version available.";
} // namespace

// Qt Test runs the slots in declaration order, and they share one running program, so each test
// has to leave the full contact list and closed dialogs for the next. updateAnswers() must stay
// before updatePromptButtons(): the latter ends by skipping version 2.1.0, which the former still
// needs to be offered.
class TstFlowWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultAccountShownAtStart();
    void searchWorksAtOnce();
    void sameNamesToldApart();
    void menuLinks_data();
    void menuLinks();
    void showLogFolder();
    void aboutWindow();
    void updateAnswers();
    void updatePromptButtons();
    void harnessSeesWhatUsersSee_data();
    void harnessSeesWhatUsersSee();
    void cleanupTestCase();

private:
    QAbstractItemModel* model(const char* name) const;
    bool chooseMenuItem(const QString& item);
    // Asks for an update check through the menu with the fake's answer set.
    bool checkForUpdates(int code, const QString& version = {}, const QString& url = {});

    AppHarness* m_app = nullptr;
};

// Finds a model by its context property name in the QML engine. A wrong name or an object of
// another type gives null, and the callers use the result unchecked, so the name must match
// exactly.
QAbstractItemModel* TstFlowWindow::model(const char* name) const
{
    return qobject_cast<QAbstractItemModel*>(
        m_app->qmlEngine()->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>());
}

// Expects the menu to be closed. Returns false at the first step that fails. True means that the
// item was clicked and the menu has gone again, not that the item's action has finished; callers
// check the effect themselves.
bool TstFlowWindow::chooseMenuItem(const QString& item)
{
    if (!m_app->click("menuButton") || !m_app->waitForVisible("appMenu"))
        return false;
    if (!m_app->waitForVisible("appMenu/" + item) || !m_app->click("appMenu/" + item))
        return false;
    return m_app->waitForVisible("appMenu", false);
}

// The answer is set before the click so that the request finds it. Messages are cleared first, so
// a later waitForMessage() cannot be satisfied by an earlier check. As the tests use it, 201 leads
// to the "newest version" message, 403 to "too frequent", and 400 with a version and an address to
// the update prompt.
bool TstFlowWindow::checkForUpdates(int code, const QString& version, const QString& url)
{
    m_app->fake().setUpdateAnswer(code, version, url);
    m_app->clearMessages();
    return chooseMenuItem("checkUpdatesItem");
}

void TstFlowWindow::initTestCase()
{
    m_app = new AppHarness();
    FakeCloud& fake = m_app->fake();
    // The tokens returned here are written into the database below, so the program starts with
    // accounts the fake services already know.
    const auto first = fake.addAccount(kFirst, 1);
    const auto preferred = fake.addAccount(kDefault, 7);
    fake.addGoogleContacts(kFirst, FakeCloudSeed::generate(12, 21));
    QVector<FakeCloudSeed::Contact> contacts = FakeCloudSeed::generate(30, 22);
    // Two people of one name: one told apart by an e-mail address, one by a company.
    FakeCloudSeed::Contact samA;
    samA.givenName = "Sam";
    samA.familyName = "Samename";
    samA.emails = {{"sam.one@example.org", "home"}};
    samA.kind = "plain";
    // The copy keeps the name and kind; dropping the e-mail address and adding a company leaves
    // the company as the only detail that can identify this one.
    FakeCloudSeed::Contact samB = samA;
    samB.emails.clear();
    samB.organization = "Samename Works";
    contacts << samA << samB;
    fake.addGraphContacts(kDefault, contacts);

    // Two signed-in accounts; the second is the default account in the settings.
    const bool started = m_app->start([&](const QString& path) {
        // Runs inside start() with the path of the database. The statements only insert, so the
        // tables must exist by then. Any failure stays in `ok` and is passed back as the result.
        bool ok = true;
        {
            // The named connection stays apart from the default one. The surrounding block makes
            // `db` and `q` go out of scope before removeDatabase(), which Qt requires for a
            // connection to be removed properly.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
            db.setDatabaseName(path);
            ok = db.open();
            QSqlQuery q(db);
            const QString now = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss");
            const QList<std::tuple<QString, int, FakeCloud::AccountTokens>> accounts = {
                {kFirst, 1, first}, {kDefault, 7, preferred}};
            for (const auto& [email, cloud, tokens] : accounts) {
                q.prepare("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, "
                          "cloud_id, name) VALUES (?, ?, ?, 3600, ?, ?, ?)");
                // Values are bound by position, so these calls must follow the order of the
                // question marks. The expiration is written into the statement and has no binding;
                // the e-mail address is bound twice, as account and as name.
                q.addBindValue(email);
                q.addBindValue(tokens.accessToken);
                q.addBindValue(tokens.refreshToken);
                q.addBindValue(now);
                q.addBindValue(cloud);
                q.addBindValue(email);
                // After one failed insert `ok` stays false and the remaining statements are not
                // executed.
                ok = ok && q.exec();
            }
            const QJsonObject settings{{"General", QJsonObject{{"default_account", kDefault}}}};
            q.prepare("INSERT INTO Setting (item, value) VALUES ('setting', ?)");
            q.addBindValue(QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)));
            ok = ok && q.exec();
            db.close();
        }
        QSqlDatabase::removeDatabase("seed");
        return ok;
    });
    QVERIFY(started);
    // The later fixtures count on this size: one paints at 400,300, another places text at
    // 1000,760, and the layout check is asked for width 1280.
    m_app->window()->resize(1280, 800);
}

void TstFlowWindow::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase() failed; deleting a null pointer does nothing.
    delete m_app;
}

void TstFlowWindow::defaultAccountShownAtStart()
{
    // No add-account dialog with accounts present; the default account comes first
    // and is expanded, and its first fetch fills the list.
    QCOMPARE(model("accountListModel")->rowCount(), 2);
    QVERIFY(m_app->waitForProperty("accountRow:" + kDefault, "isExpansion", true));
    QCOMPARE(m_app->property("accountListView", "expansionAccountName").toString(), kDefault);
    QVERIFY(m_app->waitForProperty("accountRow:" + kDefault, "busy", false));
    // The row count is polled too, so the test does not depend on the list being full at the very
    // moment `busy` turns false.
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == kDefaultContacts; }));
    QVERIFY(!m_app->find("addAccountDialog"));
    // The automatic update check found the newest version and said nothing.
    for (const auto& message : m_app->messages())
        QVERIFY2(message.second != kNewest, qPrintable(message.second));
    QVERIFY(m_app->checkScreen("start-default-account"));
    // The start drew without a QML warning (a binding reading a missing object).
    for (const QString& line : m_app->consoleLines())
        QVERIFY2(!line.contains(".qml:"), qPrintable(line));
}

void TstFlowWindow::searchWorksAtOnce()
{
    QQuickItem* box = m_app->item("searchBox");
    QVERIFY(box);
    QVERIFY(m_app->typeInto("searchBox", "a"));
    QVERIFY(m_app->waitFor([&] { return model("searchBoxList")->rowCount() > 0; }));
    const int suggestions = model("searchBoxList")->rowCount();
    QVERIFY(suggestions <= AppStartup::kSuggestionRows);
    int accountId = 0;
    // Called by name because the model is held here only as a QAbstractItemModel. The Q_RETURN_ARG
    // type must match the method's return type, or the call fails.
    QVERIFY(QMetaObject::invokeMethod(model("contactsListModel"), "currentAccountId", Q_RETURN_ARG(int, accountId)));
    // The expected total comes straight from the database, so the test does not hard-code how many
    // generated names match "a".
    const int matching = DbSqliteHelper::instance()->getContactsByDisplayName(accountId, "a").size();
    // The total must stay below 32: if every contact matched, the wait for the search result would
    // already be met by the unfiltered list.
    QVERIFY(matching >= suggestions && matching < kDefaultContacts);
    // For example, 5 suggestions out of 9 matches must report more, while 5 out of 5 must not.
    QCOMPARE(model("searchBoxList")->property("hasMore").toBool(), matching > suggestions);
    // The key goes to the window, so it reaches the search only while the box still has the focus
    // from typeInto().
    QTest::keyClick(m_app->window(), Qt::Key_Return);
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == matching; }));
    // A search turns every mode button of the expanded account off.
    QCOMPARE(m_app->property("accountRow:" + kDefault, "currentActiveButton").toInt(), -1);
    QVERIFY(m_app->checkScreen("start-search"));
    // Expanding the account again brings "All contacts" back.
    QVERIFY(m_app->click("accountRow:" + kDefault + "/accountHeaderArea"));
    // Each click toggles the row, so the collapse has to be seen before the second click expands
    // it again.
    QVERIFY(m_app->waitForProperty("accountRow:" + kDefault, "isExpansion", false));
    QVERIFY(m_app->click("accountRow:" + kDefault + "/accountHeaderArea"));
    QVERIFY(m_app->waitForProperty("accountRow:" + kDefault, "currentActiveButton", 1));
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == kDefaultContacts; }));
}

// Suggestions of people who share a name say what tells them apart; leaving
// the results for another list leaves the search behind.
void TstFlowWindow::sameNamesToldApart()
{
    QVERIFY(m_app->typeInto("searchBox", "Samename"));
    QVERIFY(m_app->waitFor([&] { return model("searchBoxList")->rowCount() == 2; }));
    QStringList details;
    QVERIFY(m_app->waitFor([&] {
        // The model can have its rows before their items are on screen, so the texts are gathered
        // afresh on each try.
        details.clear();
        for (QObject* text : m_app->findAll("suggestionDetail")) {
            // Hidden detail texts are skipped. U+2068 and U+2069 are invisible marks that isolate
            // text direction; they are removed so that the plain strings compare equal.
            if (text->property("visible").toBool())
                details << text->property("text").toString().remove(QChar(0x2068)).remove(QChar(0x2069));
        }
        details.sort();
        return details == QStringList{"Samename Works", "sam.one@example.org"};
    }, 5000));
    QVERIFY(m_app->checkScreen("search-same-names"));
    QTest::keyClick(m_app->window(), Qt::Key_Return);
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == 2; }));
    // Running the search keeps its text in the box; only the move to "All contacts" below empties
    // it.
    QCOMPARE(m_app->property("searchBox", "text").toString(), QString("Samename"));
    QVERIFY(m_app->click("accountRow:" + kDefault + "/allContactsButton"));
    QVERIFY(m_app->waitFor([&] { return model("contactsListModel")->rowCount() == kDefaultContacts; }));
    QCOMPARE(m_app->property("searchBox", "text").toString(), QString());
}

void TstFlowWindow::menuLinks_data()
{
    // The column names and types must match the QFETCH calls in menuLinks(); a mismatch shows only
    // at run time.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("address");
    QTest::newRow("user guide") << "userGuideItem" << "https://help.example.test/guide";
    QTest::newRow("faq") << "faqItem" << "https://help.example.test/faq";
    QTest::newRow("support") << "supportItem" << "https://help.example.test/support";
}

void TstFlowWindow::menuLinks()
{
    QFETCH(QString, item);
    QFETCH(QString, address);
    m_app->clearOpenedUrls();
    QVERIFY(chooseMenuItem(item));
    // Comparing the whole list also proves that nothing else was opened.
    QCOMPARE(m_app->openedUrls(), QList<QUrl>{QUrl(address)});
}

void TstFlowWindow::showLogFolder()
{
    // The steps of chooseMenuItem() are done by hand here, because the menu must stay open for the
    // label and the screen check.
    QVERIFY(m_app->click("menuButton"));
    QVERIFY(m_app->waitForVisible("appMenu"));
    QCOMPARE(m_app->property("appMenu/showLogItem", "text").toString(), QString("Show Log in File Manager"));
    QVERIFY(m_app->checkScreen("app-menu"));
    m_app->clearOpenedUrls();
    QVERIFY(m_app->click("appMenu/showLogItem"));
    QVERIFY(m_app->waitForVisible("appMenu", false));
    // A failed QCOMPARE leaves the function, so first() is never called on an empty list.
    QCOMPARE(m_app->openedUrls().size(), 1);
    const QUrl opened = m_app->openedUrls().first();
    QVERIFY(opened.isLocalFile());
    QCOMPARE(opened.toLocalFile(), m_app->env().dataDir() + "/Log");
    QVERIFY(QFileInfo(opened.toLocalFile()).isDir());
}

void TstFlowWindow::aboutWindow()
{
    // Cleared so that the version line found below was written by opening this window.
    m_app->clearConsole();
    QVERIFY(chooseMenuItem("aboutItem"));
    QVERIFY(m_app->waitForVisible("aboutWindow"));
    auto* about = qobject_cast<QQuickWindow*>(m_app->find("aboutWindow"));
    QVERIFY(about);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->title(), QString("About"));
    QCOMPARE(about->modality(), Qt::ApplicationModal);
    QCOMPARE(about->size(), QSize(360, 260));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(about->minimumSize(), about->maximumSize());
    QCOMPARE(m_app->property("aboutWindow/aboutProductName", "text").toString(), QString("Vorlane Rostella"));
    QCOMPARE(m_app->property("aboutWindow/aboutVersion", "text").toString(), QString("Version " ROSTELLA_VERSION));
    QVERIFY(m_app->consoleLines().contains("Version: " ROSTELLA_VERSION));
    QVERIFY(m_app->screenshot("about-window", about));

    m_app->clearOpenedUrls();
    QVERIFY(m_app->click("aboutWindow/moreInfoButton"));
    QCOMPARE(m_app->openedUrls(), QList<QUrl>{QUrl("https://www.example.test/rostella")});
    about->close();
    // Waits until the window can no longer be found. It is application modal, so while open it
    // would keep input from the main window in the following tests.
    QVERIFY(m_app->waitFor([&] { return !m_app->find("aboutWindow"); }));
}

void TstFlowWindow::updateAnswers()
{
    QVERIFY(checkForUpdates(201));
    QVERIFY(m_app->waitForMessage("info", kNewest));

    QVERIFY(checkForUpdates(403));
    QVERIFY(m_app->waitForMessage("error", "Requests are too frequent, please try again later."));

    // A check the user asked for always answers, also when it failed.
    m_app->fake().failNext(FakeCloud::Maker, 1, 500);
    // The single failure set above takes precedence over this 201; being used up, it lets the
    // later check with 201 succeed.
    QVERIFY(checkForUpdates(201));
    QVERIFY(m_app->waitForMessage("error", "Could not check for updates, please try again later."));

    // A check that works takes the earlier failures away (they are still
    // within their time on screen); an offer also the "newest version" answer.
    const QPair<QString, QString> failed{"error", "Could not check for updates, please try again later."};
    const QPair<QString, QString> tooFrequent{"error", "Requests are too frequent, please try again later."};
    const QPair<QString, QString> newest{"info", kNewest};
    // Asks what is still displayed, whereas waitForMessage() above only shows that a message
    // arrived.
    const auto onScreen = [&](const QPair<QString, QString>& message) {
        return m_app->shownMessages().contains(message);
    };
    QVERIFY(checkForUpdates(201));
    QVERIFY(m_app->waitForMessage("info", kNewest));
    QVERIFY(onScreen(newest));
    QVERIFY(!onScreen(failed));
    QVERIFY(!onScreen(tooFrequent));
    // Both failures are brought back, next to the "newest version" message already shown, so that
    // the three absences checked after the offer mean something.
    QVERIFY(checkForUpdates(403));
    QVERIFY(m_app->waitForMessage(tooFrequent.first, tooFrequent.second));
    m_app->fake().failNext(FakeCloud::Maker, 1, 500);
    QVERIFY(checkForUpdates(201));
    QVERIFY(m_app->waitForMessage(failed.first, failed.second));
    QVERIFY(checkForUpdates(400, "2.1.0", "https://download.example.test/rostella-2.1.0.exe"));
    QVERIFY(m_app->waitForVisible("updateDialog"));
    QVERIFY(!onScreen(failed));
    QVERIFY(!onScreen(tooFrequent));
    QVERIFY(!onScreen(newest));
    // Declining with "No" rather than "Ignore" keeps 2.1.0 on offer for updatePromptButtons().
    QVERIFY(m_app->click("updateDialog/negativeButton"));
    QVERIFY(m_app->waitForVisible("updateDialog", false));
}

void TstFlowWindow::updatePromptButtons()
{
    const QString download = "https://download.example.test/rostella-2.1.0.exe";
    QVERIFY(checkForUpdates(400, "2.1.0", download));
    QVERIFY(m_app->waitForVisible("updateDialog"));
    QCOMPARE(m_app->property("updateDialog", "message").toString(),
             QString("A new version of Vorlane Rostella is available! \r\nVorlane Rostella 2.1.0 is now "
                     "available---you have " ROSTELLA_VERSION ". Would you like to download it now?"));
    QVERIFY(m_app->checkScreen("update-prompt"));
    // "Yes" opens the offered address, unchanged.
    m_app->clearOpenedUrls();
    QVERIFY(m_app->click("updateDialog/positiveButton"));
    QVERIFY(m_app->waitForVisible("updateDialog", false));
    QCOMPARE(m_app->openedUrls(), QList<QUrl>{QUrl(download)});

    // An address that is not a secure web address is never opened.
    for (const QString& unsafe : {QString("http://download.example.test/rostella.exe"),
                                  QString("file:///tmp/rostella.sh"), QString("rostella.exe")}) {
        // Covers plain http, a local file and an address without a scheme. The prompt still
        // appears and "Yes" still closes it; only the opening must not happen.
        QVERIFY(checkForUpdates(400, "2.1.0", unsafe));
        QVERIFY(m_app->waitForVisible("updateDialog"));
        m_app->clearOpenedUrls();
        QVERIFY(m_app->click("updateDialog/positiveButton"));
        QVERIFY(m_app->waitForVisible("updateDialog", false));
        // The address is the failure text, since the loop would otherwise not tell which of the
        // three was opened.
        QVERIFY2(m_app->openedUrls().isEmpty(), qPrintable(unsafe));
    }

    // "No" only closes.
    QVERIFY(checkForUpdates(400, "2.1.0", download));
    QVERIFY(m_app->waitForVisible("updateDialog"));
    m_app->clearOpenedUrls();
    QVERIFY(m_app->click("updateDialog/negativeButton"));
    QVERIFY(m_app->waitForVisible("updateDialog", false));
    QVERIFY(m_app->openedUrls().isEmpty());

    // "Ignore": that version is not offered again; a higher one is.
    QVERIFY(checkForUpdates(400, "2.1.0", download));
    QVERIFY(m_app->waitForVisible("updateDialog"));
    QVERIFY(m_app->click("updateDialog/neutralButton"));
    QVERIFY(m_app->waitForVisible("updateDialog", false));
    QVERIFY(checkForUpdates(400, "2.1.0", download));
    QVERIFY(m_app->waitForMessage("info", "You have chosen to skip version 2.1.0."));
    // Checked only after the skip message has arrived, so a hidden dialog is not just one that has
    // yet to open.
    QCOMPARE(m_app->property("updateDialog", "visible").toBool(), false);
    QVERIFY(checkForUpdates(400, "2.2.0", download));
    QVERIFY(m_app->waitForVisible("updateDialog"));
    QCOMPARE(m_app->property("updateDialog", "newAppVersion").toString(), QString("2.2.0"));
    QVERIFY(m_app->click("updateDialog/negativeButton"));
    QVERIFY(m_app->waitForVisible("updateDialog", false));
}

// The harness's own checks find what a user would see wrong.
void TstFlowWindow::harnessSeesWhatUsersSee_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("fault"); // empty: none expected
    // Size and position repeat the rectangle painted in harnessSeesWhatUsersSee(), 3 wide and 60
    // high at 400,300; change both together.
    QTest::newRow("paint left over") << "stray" << "harness-stray: paint left over at 3x60 at 400,300";
    QTest::newRow("cursor without the focus") << "cursor" << "TextInput \"Typed here\": shows a text cursor without the keyboard focus";
    // A positioner places a new message only when polished: the check waits for that.
    QTest::newRow("message added as a frame ends") << "messages" << "";
}

void TstFlowWindow::harnessSeesWhatUsersSee()
{
    QFETCH(QString, fixture);
    QFETCH(QString, fault);
    QQuickWindow* window = m_app->window();
    // Deletes the fixture item even when a failed check leaves the function early.
    QScopedPointer<QObject> item;
    QMetaObject::Connection adding;
    if (fixture == "stray") {
        // Lets pending frames finish first, as a repaint still to come could wipe the stray pixels
        // before the check looks for them.
        QVERIFY(m_app->waitForFrames());
        paintStray(window, QRect(400, 300, 3, 60));
    } else if (fixture == "cursor") {
        QQmlComponent component(m_app->qmlEngine());
        component.setData("import QtQuick 2.15\nTextInput { x: 1000; y: 760; text: \"Typed here\"; cursorVisible: true }",
                          QUrl());
        item.reset(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        // Makes the item part of the scene, without which it would not be drawn. A parent item
        // does not own it; the scoped pointer does.
        qobject_cast<QQuickItem*>(item.data())->setParentItem(window->contentItem());
    } else {
        // frameSwapped can come from the render thread; with `this` as context the lambda runs in
        // the test's own thread, where QML objects may be used. It captures locals by reference,
        // so nothing that can return early belongs between here and the disconnect.
        adding = connect(window, &QQuickWindow::frameSwapped, this,
                         [&] {
                             // Clearing first keeps the messages from piling up frame after frame
                             // while both are created anew each time.
                             QMetaObject::invokeMethod(window->property("infoBar").value<QObject*>(), "clear");
                             m_app->call("mainWindow", "showInfo", {"Said as a frame ends", "", 0});
                             m_app->call("mainWindow", "showError", {"And another", "", 0});
                         });
    }
    const QStringList found = m_app->layoutFaults("harness-" + fixture, {1280});
    // For the other two fixtures the connection was never made, and disconnecting an empty one has
    // no effect.
    disconnect(adding);
    // With an expected fault, finding its text among the others is enough; with none expected, the
    // list must be empty.
    const QString all = found.join('\n');
    if (fault.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(all));
    else
        QVERIFY2(all.contains(fault), qPrintable(all));
    // Gone again (the check drew the window afresh): nothing is found.
    item.reset();
    QVERIFY(m_app->waitForFrames());
    QVERIFY2(m_app->paintFaults("harness-" + fixture + "-after").isEmpty(), "paint left after the fixture went");
    // Removes the messages the last fixture leaves on display; they are not covered by
    // item.reset().
    QVERIFY(QMetaObject::invokeMethod(window->property("infoBar").value<QObject*>(), "clear"));
}

ROSTELLA_HARNESS_MAIN(TstFlowWindow)
#include "tst_flow_window.moc"
