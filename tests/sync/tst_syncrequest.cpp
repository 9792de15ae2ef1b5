// Asking for an update pass through the facade: the answer says whether a pass
// was started, so a screen waiting for its completion knows when not to wait.
#include "ContactSyncWorker.h"
#include "FakeCloud.h"
#include "FakeCloudAccounts.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kAnn = "ann@gmail.com";
const QString kBob = "bob@gmail.com";

const char* const kNoToken = "get_modified_contacts: no usable token, no pass started. account_email:";
const char* const kBusy = "The last operation has not been completed yet. account_email:";

} // namespace

// Each test function, and each data row of startOrRefuse, gets its own environment, fake cloud and
// server from init(), so tokens, request counts and log text start afresh for every case.
class TestSyncRequest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeCloud> m_fake;
    // Not owned here: it comes from startEngine() and is set to null before m_env is reset.
    WCloudServer* m_server = nullptr;

    // The call the way the QML makes it.
    bool request(const QString& email)
    {
        bool started = false;
        // A direct call runs the method before invokeMethod returns, which is what lets the return
        // value be read. The method is looked up by name and argument types at run time, so a
        // changed signature shows up as false here, not as a build error.
        const bool invoked = QMetaObject::invokeMethod(m_server, "get_modified_contacts", Qt::DirectConnection,
                                                       Q_RETURN_ARG(bool, started), Q_ARG(QString, email));
        if (!invoked)
            qWarning("get_modified_contacts could not be invoked");
        // A failed lookup also reads as "not started", so a test that expects a refusal has only
        // the warning to tell the two apart.
        return invoked && started;
    }

    int addAccount(const QString& email)
    {
        const int id = addSignedInAccount(*m_fake, email, 1);
        m_fake->addGoogleContacts(email, FakeCloudSeed::generate(3, 5));
        return id;
    }

    // The stored access token has run out; the refresh token still works.
    void expireLocalToken(const QString& email)
    {
        // Backdates the row by 7200 seconds: at 12:00 the token appears to have been created at
        // 10:00. Only the local row changes; the fake is not told.
        sqlExec("UPDATE Account SET created_at = ? WHERE account = ?",
                {QDateTime::currentDateTime().addSecs(-7200).toString("yyyy-MM-ddTHH:mm:ss"), email});
    }

    QString storedAccessToken(const QString& email)
    {
        return sqlScalar("SELECT access_token FROM Account WHERE account = ?", {email}).toString();
    }

    int listings() const
    {
        // Counts only contact listing requests, so other People API calls do not disturb the
        // numbers.
        int n = 0;
        for (const auto& r : m_fake->requests(FakeCloud::People))
            n += r.path.endsWith("people/me/connections") ? 1 : 0;
        return n;
    }

    void waitForWorkers()
    {
        // On a timeout this macro returns from this helper only; the calling test is marked as
        // failed but carries on.
        QTRY_COMPARE_WITH_TIMEOUT(ContactSyncWorker::liveWorkersForTesting(), 0, 60000);
        // Delivers events still pending after the last worker has gone, so that the signal counts
        // checked next are complete.
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_fake = std::make_unique<FakeCloud>();
        QVERIFY(m_fake->isRunning());
        // Google only: its token endpoint and People API at the fake.
        const FakeCloud::Options& o = m_fake->options();
        QVERIFY(ServiceConfig::reloadWithValuesForTesting({{"Services/google_token_url", m_fake->googleTokenUrl()},
                                                           {"Services/google_people_api_base", m_fake->peopleApiBase()},
                                                           {"Services/google_client_id", o.googleClientId},
                                                           {"Services/google_client_secret", o.googleClientSecret}})
                    .isEmpty());
        // The engine starts only after the fake's addresses are in the configuration.
        m_server = m_env->startEngine();
        QVERIFY(m_server);
    }

    void cleanup()
    {
        // A failed check leaves a test early, possibly with a failure still armed, so it is
        // dropped before waiting for the workers.
        m_fake->clearFailures();
        waitForWorkers();
        m_server = nullptr;
        m_env.reset();
        m_fake.reset();
        ServiceConfig::reloadWithValuesForTesting({});
    }

    void startOrRefuse_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("started");
        // 0 means that no onAuthorizedError is expected; any other value must be the first
        // argument of that signal.
        QTest::addColumn<int>("authError");
        QTest::newRow("fresh token") << "fresh" << true << 0;
        QTest::newRow("expired token renewed first") << "expired" << true << 0;
        QTest::newRow("no account row") << "no row" << false << 0;
        QTest::newRow("empty address") << "empty" << false << 0;
        // The provider refused the refresh token: the user must sign in again.
        QTest::newRow("authorisation expired") << "revoked" << false << 1;
        QTest::newRow("token service fails") << "500" << false << 2;
    }

    void startOrRefuse()
    {
        QFETCH(QString, situation);
        QFETCH(bool, started);
        QFETCH(int, authError);
        QString email = kAnn;
        if (situation == "empty")
            email.clear();
        if (situation != "no row" && situation != "empty")
            addAccount(kAnn);
        if (situation == "expired" || situation == "revoked" || situation == "500")
            expireLocalToken(kAnn);
        if (situation == "revoked")
            m_fake->revokeRefreshToken(kAnn);
        if (situation == "500")
            m_fake->failNext(FakeCloud::GoogleOAuth, 1, 500);

        // A spy records only what is emitted after its construction, so both must exist before the
        // request.
        QSignalSpy done(m_server, &WCloudServer::onAddACountComplated);
        QSignalSpy authErrors(m_server, &WCloudServer::onAuthorizedError);
        QCOMPARE(request(email), started);
        if (started) {
            // wait() needs a new emission, so this also requires that completion arrives after
            // request() has returned.
            QVERIFY(done.wait(30000));
            QCOMPARE(done.first().at(1).toInt(), 0);
            QCOMPARE(listings(), 1);
            QVERIFY(!m_env->logText().contains(kNoToken));
        } else {
            QCOMPARE(listings(), 0);
            QVERIFY(m_env->logText().contains(kNoToken + email));
        }
        if (authError == 0) {
            QCOMPARE(authErrors.size(), 0);
        } else {
            QCOMPARE(authErrors.size(), 1);
            QCOMPARE(authErrors.first(), (QVariantList{authError, int(ACTION_GET_UPDATE_CONTACTS), kAnn}));
        }
        // With no workers left, the count below catches both a second completion and a late one
        // after a refusal.
        waitForWorkers();
        QCOMPARE(done.size(), started ? 1 : 0);

        // A refusal leaves nothing behind that would refuse the next account.
        addAccount(kBob);
        done.clear();
        QVERIFY(request(kBob));
        QVERIFY(done.wait(30000));
    }

    // While a pass runs, requests are refused with the busy line; the token is
    // still checked, and renewed, first.
    void refusedWhilePassRuns()
    {
        addAccount(kAnn);
        addAccount(kBob);
        expireLocalToken(kBob);
        const QString bobsOldToken = storedAccessToken(kBob);
        QSignalSpy done(m_server, &WCloudServer::onAddACountComplated);
        QSignalSpy authErrors(m_server, &WCloudServer::onAuthorizedError);
        // Ann's pass waits for its first page until the refusals are done.
        m_fake->setHang(FakeCloud::People, true);
        QVERIFY(request(kAnn));
        QVERIFY(!request(kAnn));
        // Bob has no pass of his own, so this refusal shows that one running pass blocks every
        // account here.
        QVERIFY(!request(kBob));
        m_fake->setHang(FakeCloud::People, false);

        // The single token request is Bob's renewal, as Ann's token was still fresh.
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size(), 1);
        QVERIFY(storedAccessToken(kBob) != bobsOldToken);
        QCOMPARE(storedAccessToken(kBob), m_fake->tokens(kBob).accessToken);
        const QString log = m_env->logText();
        // One line for Ann's second request and one for Bob's; her accepted request must log none.
        QCOMPARE(log.count(kBusy), 2);
        QVERIFY(log.contains(kBusy + kAnn));
        QVERIFY(log.contains(kBusy + kBob));
        QVERIFY(!log.contains(kNoToken));

        QVERIFY(done.wait(30000));
        // Bob's next request would be refused while Ann's worker is still alive, so wait for it to
        // end.
        waitForWorkers();
        QCOMPARE(done.size(), 1);
        QCOMPARE(authErrors.size(), 0);
        // Free again once the pass has ended.
        QVERIFY(request(kBob));
        QVERIFY(done.wait(30000));
    }

    // A second request for an account whose token is being renewed (it arrives
    // from inside the renewal's wait) is refused without a second renewal.
    void refusedWhileTokenRefreshRuns()
    {
        addAccount(kAnn);
        expireLocalToken(kAnn);
        QSignalSpy done(m_server, &WCloudServer::onAddACountComplated);
        QSignalSpy authErrors(m_server, &WCloudServer::onAuthorizedError);
        m_fake->setHang(FakeCloud::GoogleOAuth, true);
        bool innerRan = false;
        // Starts as true so that the check below fails unless the inner request really returned
        // false.
        bool innerStarted = true;
        // The timer fires once the outer request waits in an event loop. The hang keeps the
        // renewal open until then, and the lambda must lift it itself, since the test function is
        // still blocked inside request().
        QTimer::singleShot(0, this, [&] {
            innerStarted = request(kAnn);
            innerRan = true;
            m_fake->setHang(FakeCloud::GoogleOAuth, false);
        });
        QVERIFY(request(kAnn));
        QVERIFY(innerRan);
        QVERIFY(!innerStarted);
        QCOMPARE(m_fake->requests(FakeCloud::GoogleOAuth).size(), 1);
        const QString log = m_env->logText();
        QVERIFY(log.contains(QString("a refresh for %1 is already running").arg(kAnn)));
        // The inner request is refused at the token step, before any pass exists, hence this line
        // and not the busy one.
        QVERIFY(log.contains(kNoToken + kAnn));
        QVERIFY(!log.contains(kBusy));

        QVERIFY(done.wait(30000));
        waitForWorkers();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(1).toInt(), 0);
        QCOMPARE(authErrors.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSyncRequest)
#include "tst_syncrequest.moc"
