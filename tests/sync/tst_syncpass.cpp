/*
 * Runs contact and group passes of WCloudServer against a local FakeCloud and the database of a
 * TestEnv, then checks the requests sent, the rows and tokens stored, the completions signalled
 * and the threads used. init() builds the environment, the fake and the engine, and cleanup() ends
 * the workers before it takes them down. The sync code reports named steps to recordProbe(), which
 * notes the thread and runs a hook through which a test injects a fault at a chosen moment of a
 * pass. Probes, hook and thread warnings are shared between threads and guarded by s_mutex. Passes
 * are asynchronous, so a test waits for the completion signal and then usually for the workers
 * before it reads the results.
 */
#include "ContactSyncWorker.h"
#include "FakeCloud.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "WaitUntil.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Guards the probe list, the hook and the warning list. It is not recursive, so code that holds it
// must not call recordProbe() or probeThreadsOff(), which lock it themselves.
QMutex s_mutex;
// Step name and reporting thread, in order of arrival. The pointers are compared but not
// dereferenced, so an entry may outlive its thread.
QList<QPair<QString, QThread*>> s_probes;
// Runs on the thread that reports the step, so the pass stands still until the hook returns. Empty
// means that nothing is injected.
std::function<void(const QString&)> s_onProbe;
// Filled by messageHandler(); cleanup() fails the test if anything is in it.
QStringList s_threadWarnings;
QtMessageHandler s_previousHandler = nullptr;

// Handed to ContactSyncWorker as its thread probe. The step is logged before the hook runs, so the
// log holds it even if the hook changes how the pass goes on.
void recordProbe(const char* where)
{
    // The hook is copied under the lock and called outside it, so a slow hook does not block other
    // threads and may itself lead to code that locks. A copy taken before a test clears s_onProbe
    // can still run afterwards.
    std::function<void(const QString&)> hook;
    {
        QMutexLocker lock(&s_mutex);
        s_probes.append({QString::fromLatin1(where), QThread::currentThread()});
        hook = s_onProbe;
    }
    if (hook)
        hook(QString::fromLatin1(where));
}

// Qt's complaints about objects or connections used across threads fail the test.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Matched as fragments because the rest of such a warning names the types, objects or threads
    // concerned.
    static const char* const kThreadFaults[] = {"Cannot queue arguments", "is still in use", "different thread",
                                                "does not belong to the calling thread"};
    for (const char* fault : kThreadFaults) {
        // A message with two of the fragments is listed twice, which makes no difference to
        // cleanup(), as it compares with an empty list.
        if (message.contains(QLatin1String(fault))) {
            QMutexLocker lock(&s_mutex);
            s_threadWarnings << message;
        }
    }
    // Messages are passed on whether they matched or not, so the usual test output stays complete.
    // The lock is already released here.
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

// Requests of one service whose path ends in pathEnd, in the order the fake returns them. Matching
// the end leaves the service's path prefix out of it: "contacts/delta" finds
// "/v1.0/me/contacts/delta".
QList<FakeCloud::LoggedRequest> listingRequests(const FakeCloud& fake, FakeCloud::Service service,
                                                const QString& pathEnd)
{
    QList<FakeCloud::LoggedRequest> out;
    for (const auto& r : fake.requests(service)) {
        if (r.path.endsWith(pathEnd))
            out << r;
    }
    return out;
}

// toInt() turns NULL and text that is no number into 0. Where a test must tell NULL from a value,
// it asks sqlScalar() itself with isNull().
int count(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values).toInt(); }

} // namespace

// Sync passes against the fake services: requests, stored rows and tokens,
// failures and the threads everything runs on.
class TestSyncPass : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    // Must outlive the engine, which sends its requests here, and the probe hooks, which reach it
    // through this.
    std::unique_ptr<FakeCloud> m_fake;
    // Not owned: it belongs to the engine that m_env started. It has to be set anew after
    // startEngine() and cleared after resetEngine().
    WCloudServer* m_server = nullptr;

    // Makes the account known to both sides, the fake and the local database, and returns its
    // local id. Type 1 is used for Google accounts and 7 for Graph ones. No sync token is set, so
    // the first pass has none to send.
    int addAccount(const QString& email, int cloudType)
    {
        const FakeCloud::AccountTokens tokens = m_fake->addAccount(email, cloudType);
        // The row gets the same tokens the fake holds, which lets googleFullPass() compare the
        // authorization header with m_fake->tokens().
        sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id) "
                "VALUES (?, ?, ?, 3600, ?, ?)",
                {email, tokens.accessToken, tokens.refreshToken,
                 QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss"), cloudType});
        // The id is looked up by address, so a test must not add the same address twice.
        return count("SELECT id FROM Account WHERE account = ?", {email});
    }

    void seedGoogle(const QString& email, int n, quint32 seed = 7)
    {
        m_fake->addGoogleContacts(email, FakeCloudSeed::generate(n, seed));
    }

    // get_all_contacts() takes this JSON text, while get_modified_contacts() takes the plain
    // address.
    QString signInText(const QString& email) const
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"account", email}}).toJson(QJsonDocument::Compact));
    }

    // Waits for the next completion of a contact pass; returns its error code.
    int runPass(const std::function<void()>& start, int timeoutMs = 60000)
    {
        // The spy must exist before start(). wait() counts just the signals that arrive while it
        // runs, so the completion has to come through the event loop and not from inside start().
        QSignalSpy done(m_server, &WCloudServer::onAddACountComplated);
        start();
        // A time-out gets a value no completion is expected to carry. Being negative, it also
        // fails the tests that ask for code > 0, so a pass that hangs is not taken for one that
        // failed properly.
        if (!done.wait(timeoutMs))
            return -1000;
        // Argument 0 is the account id, 1 the error code and 2 the error text.
        return done.first().at(1).toInt();
    }

    // A completion can arrive while its worker still exists, so tests call this before they look
    // at rows, logs or probes that the worker may still touch.
    void waitForWorkers()
    {
        // QVERIFY leaves this helper alone: on a time-out the test is marked as failed, but the
        // caller carries on with its next line.
        QVERIFY(waitUntil([] { return ContactSyncWorker::liveWorkersForTesting() == 0; }, std::chrono::seconds(60)));
        // Delivers what the workers queued for the main thread before they ended.
        QCoreApplication::processEvents();
    }

    // Names of the steps that ran on the main thread; the expected result is an empty list. A run
    // without any probe gives the same result, which is why googleFullPass() also checks that the
    // steps were reported.
    QStringList probeThreadsOff() const
    {
        QMutexLocker lock(&s_mutex);
        QStringList wrong;
        for (const auto& p : s_probes) {
            if (p.second == QCoreApplication::instance()->thread())
                wrong << p.first;
        }
        return wrong;
    }

private slots:
    void initTestCase()
    {
        s_previousHandler = qInstallMessageHandler(messageHandler);
        ContactSyncWorker::setThreadProbeForTesting(recordProbe);
    }

    // The probe is taken away before the message handler, in the reverse order of initTestCase().
    void cleanupTestCase()
    {
        ContactSyncWorker::setThreadProbeForTesting(nullptr);
        qInstallMessageHandler(s_previousHandler);
    }

    void init()
    {
        {
            // Cleared first, so that what a test finds in these lists comes from its own passes.
            QMutexLocker lock(&s_mutex);
            s_probes.clear();
            s_onProbe = nullptr;
            s_threadWarnings.clear();
        }
        m_env = std::make_unique<TestEnv>();
        m_fake = std::make_unique<FakeCloud>();
        QVERIFY(m_fake->isRunning());
        const QString ini = m_env->root() + "/Rostella.ini";
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m_fake->iniFragment().toUtf8());
        // Closing writes out the buffered text, so reloadForTesting() reads the complete file. The
        // engine starts after that, with the fake's settings already loaded.
        f.close();
        QVERIFY(ServiceConfig::reloadForTesting(ini).isEmpty());
        m_server = m_env->startEngine();
        QVERIFY(m_server);
    }

    void cleanup()
    {
        // Comes first: a hook still running on a worker uses m_fake, and the lists below are
        // complete only when no worker can add to them.
        waitForWorkers();
        {
            QMutexLocker lock(&s_mutex);
            s_onProbe = nullptr;
        }
        // Holds for the tests as a whole: a probed step that ran on the main thread fails the
        // test, whatever the test itself was about.
        QCOMPARE(probeThreadsOff(), QStringList());
        {
            QMutexLocker lock(&s_mutex);
            QCOMPARE(s_threadWarnings, QStringList());
        }
        // The pointer is cleared because the engine goes with m_env. m_env goes before m_fake so
        // that no engine is left talking to a server that is gone.
        m_server = nullptr;
        m_env.reset();
        m_fake.reset();
        ServiceConfig::reloadForTesting();
    }

    // 250 contacts: three pages in the listing's query order, the token written
    // once after the last page, then the group pass; one completion of each.
    void googleFullPass()
    {
        const QString email = "ann@gmail.com";
        const int accountId = addAccount(email, 1);
        seedGoogle(email, 250);
        QSignalSpy groupsDone(m_server, &WCloudServer::onAddGroupComplated);
        QSignalSpy contactsDone(m_server, &WCloudServer::onAddACountComplated);
        QSignalSpy authError(m_server, &WCloudServer::onAuthorizedError);
        QList<QThread*> completionThreads;
        // A direct connection runs the lambda on the emitting thread, so the list shows where the
        // signal was emitted. With the default connection type it would run on this object's
        // thread in any case and prove nothing.
        connect(m_server, &WCloudServer::onAddACountComplated, this,
                [&completionThreads] { completionThreads << QThread::currentThread(); }, Qt::DirectConnection);

        m_server->get_all_contacts(signInText(email));
        // The group pass comes after the contact pass, so its completion covers both and
        // contactsDone needs no wait of its own.
        QVERIFY(groupsDone.wait(60000));
        waitForWorkers();
        QCOMPARE(contactsDone.size(), 1);
        QCOMPARE(contactsDone.first(), (QVariantList{accountId, 0, QString()}));
        QCOMPARE(groupsDone.size(), 1);
        QCOMPARE(groupsDone.first().at(1).toInt(), 0);
        QCOMPARE(authError.size(), 0);
        QCOMPARE(completionThreads, QList<QThread*>{QCoreApplication::instance()->thread()});

        // With 100 contacts a page, 250 contacts take three requests: 100, 100 and 50.
        const auto pages = listingRequests(*m_fake, FakeCloud::People, "people/me/connections");
        QCOMPARE(pages.size(), 3);
        for (int i = 0; i < pages.size(); ++i) {
            QStringList keys;
            for (const auto& item : pages[i].query)
                keys << item.first;
            // The lists are compared in order, so moving a parameter fails the test as surely as
            // leaving one out. Later pages repeat the first page's parameters and add pageToken at
            // the end.
            QStringList expected{"personFields", "requestSyncToken", "pageSize"};
            if (i > 0)
                expected << "pageToken";
            QCOMPARE(keys, expected);
            QCOMPARE(pages[i].queryValue("pageSize"), QString("100"));
            QCOMPARE(pages[i].headers.value("authorization"), "Bearer " + m_fake->tokens(email).accessToken);
        }
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0", {accountId}), 250);
        QVERIFY(!sqlScalar("SELECT sync_token FROM Account WHERE id = ?", {accountId}).toString().isEmpty());
        const QString log = m_env->logText();
        QCOMPARE(log.count("fielName=sync_token"), 1);
        // current is a running total and not the size of the page: the last page brings 50
        // contacts and logs 250.
        for (const char* line : {"totalItems=250,current=100", "totalItems=250,current=200",
                                 "totalItems=250,current=250"})
            QVERIFY2(log.contains(line), line);
        // The access token must not reach the log.
        QVERIFY(!log.contains(m_fake->tokens(email).accessToken));

        QStringList where;
        {
            QMutexLocker lock(&s_mutex);
            for (const auto& p : s_probes)
                where << p.first;
        }
        // Proves that the probes fire. Without this the thread check in cleanup() could pass on an
        // empty list.
        for (const char* step : {"run", "get_google_contacts", "on_google_contacts", "statement",
                                 "get_google_contact_groups", "on_google_contact_groups"})
            QVERIFY2(where.contains(step), step);
    }

    // A full re-sync keeps identities, replaces child rows, revives what was
    // trashed locally and flags only changed photos; an incremental pass
    // fetches changes with the stored token and trashes what the cloud deleted.
    void resyncAndIncremental()
    {
        const QString email = "bob@gmail.com";
        const int accountId = addAccount(email, 1);
        seedGoogle(email, 120, 11);
        QCOMPARE(runPass([&] { m_server->get_all_contacts(signInText(email)); }), 0);
        waitForWorkers();

        // One line for each contact with local id, cloud id and creation time. Equal lists before
        // and after a pass mean that rows were updated in place, since a row deleted and inserted
        // again would get a new creation time.
        auto snapshot = [] {
            QSqlQuery q;
            q.exec("SELECT id, cloud_id, created_at FROM Contact ORDER BY id");
            QStringList rows;
            while (q.next())
                rows << q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString();
            return rows;
        };
        // Four row counts in one text, such as "120/90/30/60". If a pass added child rows without
        // removing the old ones, the numbers would grow.
        const QString childCounts = "SELECT (SELECT COUNT(*) FROM Emails) || '/' || (SELECT COUNT(*) FROM PhoneNumbers)"
                                    " || '/' || (SELECT COUNT(*) FROM Labels) || '/' || (SELECT COUNT(*) FROM Addresses)";
        const QStringList before = snapshot();
        const QString children = sqlScalar(childCounts).toString();
        // Puts known values in place: a flag that is not 0 afterwards was set by the pass, and a
        // creation time the pass rewrote would no longer show 2020.
        QVERIFY(sqlExec("UPDATE Contact SET re_download_avatar = 0, created_at = '2020-02-02 02:02:02'"));
        // The cloud still has this contact, so the full pass must bring it back; the count of 120
        // live contacts below depends on it.
        QVERIFY(sqlExec("UPDATE Contact SET is_deleted = 1 WHERE id = (SELECT MIN(id) FROM Contact)"));
        // Rows of this account the cloud no longer has, one of them written
        // moments before the pass (most likely within the second it starts
        // in), and one of another account.
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, updated_at) VALUES "
                        "('people/gone', ?, '2020-01-01 00:00:00'), ('people/theirs', 99, '2020-01-01 00:00:00')",
                        {accountId}));
        // CURRENT_TIMESTAMP has a resolution of one second, so this row can carry the same time as
        // the start of the pass. Comparing updated_at with that start could then not show that the
        // row is stale.
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, updated_at) VALUES ('people/just-gone', ?, "
                        "CURRENT_TIMESTAMP)",
                        {accountId}));
        // Taken after the changes above, so it holds 123 rows: the 120 seeded contacts and the
        // three inserted ones.
        QStringList dated = snapshot();

        QCOMPARE(runPass([&] { m_server->get_all_contacts(signInText(email)); }), 0);
        waitForWorkers();
        // The rows the cloud no longer has are in this list too: they are flagged as deleted but
        // stay in the table.
        QCOMPARE(snapshot(), dated);
        QCOMPARE(sqlScalar(childCounts).toString(), children);
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0", {accountId}), 120);
        // The photos did not change, so no synced contact may be flagged. The two stale rows are
        // left out because they were inserted after the flags were reset and carry the column's
        // default.
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE re_download_avatar <> 0 AND account_id = ? "
                       "AND cloud_id NOT IN ('people/gone', 'people/just-gone')",
                       {accountId}),
                 0);
        QCOMPARE(count("SELECT is_deleted FROM Contact WHERE cloud_id = 'people/gone'"), 1);
        QCOMPARE(count("SELECT is_deleted FROM Contact WHERE cloud_id = 'people/just-gone'"), 1);
        QCOMPARE(count("SELECT is_deleted FROM Contact WHERE cloud_id = 'people/theirs'"), 0);
        QCOMPARE(before.size(), 120);

        // Incremental: one change, one deletion.
        const QStringList ids = [] {
            QSqlQuery q;
            // The pattern picks seeded contacts and passes over the rows inserted by hand, which
            // the fake does not know and could not change or delete.
            q.exec("SELECT cloud_id FROM Contact WHERE cloud_id LIKE 'people/c%' ORDER BY id LIMIT 2");
            QStringList out;
            while (q.next())
                out << q.value(0).toString();
            return out;
        }();
        QCOMPARE(ids.size(), 2);
        QVERIFY(m_fake->changeGooglePerson(email, ids[0], QJsonObject{
                                                              {"names", QJsonArray{QJsonObject{{"givenName", "Renamed"}}}}}));
        QVERIFY(m_fake->deleteGooglePerson(email, ids[1]));
        // Read before the pass, which may store a new token in its place.
        const QString storedToken = sqlScalar("SELECT sync_token FROM Account WHERE id = ?", {accountId}).toString();
        // Empties the request log, so that the single page counted below belongs to the
        // incremental pass.
        m_fake->clearRequests();
        QCOMPARE(runPass([&] { m_server->get_modified_contacts(email, true); }), 0);
        waitForWorkers();
        const auto pages = listingRequests(*m_fake, FakeCloud::People, "people/me/connections");
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().queryValue("syncToken"), storedToken);
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE cloud_id = ?", {ids[0]}).toString(),
                 QString("Renamed"));
        QCOMPARE(count("SELECT is_deleted FROM Contact WHERE cloud_id = ?", {ids[1]}), 1);
        // 120 less the one deleted. The renamed contact was updated and not added a second time.
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0", {accountId}), 119);
    }

    void expiredTokens_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<bool>("incremental");
        QTest::newRow("google incremental (400)") << 1 << true;
        QTest::newRow("graph incremental (410)") << 7 << true;
        // Here the state expires in the middle of a pass, between two pages, and not before the
        // pass starts.
        QTest::newRow("graph full pass on a link that expires (410)") << 7 << false;
    }

    // An expired sync state starts the pass again as a full one: no sign-in
    // prompt, the account's sign-in untouched, one completion.
    void expiredTokens()
    {
        QFETCH(int, cloudType);
        QFETCH(bool, incremental);
        const QString email = cloudType == 1 ? "cy@gmail.com" : "cy@outlook.com";
        const int accountId = addAccount(email, cloudType);
        if (cloudType == 1)
            seedGoogle(email, 5);
        else
            m_fake->addGraphContacts(email, FakeCloudSeed::generate(25, 3));
        // This pass succeeds and stores the sync token that is made to expire next.
        QCOMPARE(runPass([&] { m_server->get_all_contacts(signInText(email)); }), 0);
        waitForWorkers();
        const QString createdBefore = sqlScalar("SELECT created_at FROM Account WHERE id = ?", {accountId}).toString();

        m_fake->expireSyncTokens(email);
        if (!incremental) {
            // A full pass whose next link the service stops honouring once.
            m_fake->setGraphPageSize(10);
            {
                QMutexLocker lock(&s_mutex);
                // recordProbe() copies the hook for each call. The flag lives behind a shared
                // pointer so that the copies share it; a flag held by value would be false again
                // in the next copy.
                auto expired = std::make_shared<bool>(false);
                s_onProbe = [this, email, expired](const QString& where) {
                    // 25 contacts in pages of ten make three pages. The links expire while the
                    // first is handled, so the request for the second is refused. It happens once,
                    // or the restarted pass would meet the same refusal.
                    if (where == "on_outlook_contacts" && !*expired) {
                        *expired = true;
                        m_fake->expireSyncTokens(email);
                    }
                };
            }
            // Without a stored token the pass starts from the beginning, so the refusal comes from
            // a next link and not from the stored one.
            QVERIFY(sqlExec("UPDATE Account SET sync_token = NULL WHERE id = ?", {accountId}));
        }
        QSignalSpy authError(m_server, &WCloudServer::onAuthorizedError);
        const int code = runPass([&] {
            if (incremental)
                m_server->get_modified_contacts(email);
            else
                m_server->get_all_contacts(signInText(email));
        });
        waitForWorkers();
        {
            // Cleared after the workers have ended, so that no copy of the hook can still be
            // running.
            QMutexLocker lock(&s_mutex);
            s_onProbe = nullptr;
        }
        QCOMPARE(code, 0);
        QCOMPARE(authError.size(), 0);
        // An unchanged created_at shows that the pass did not store a renewed sign-in.
        QCOMPARE(sqlScalar("SELECT created_at FROM Account WHERE id = ?", {accountId}).toString(), createdBefore);
        // The restart goes over contacts that may already be stored, and must neither double nor
        // lose any.
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0", {accountId}),
                 cloudType == 1 ? 5 : 25);
        // Shows that the expiry was met. A pass that never ran into it would satisfy the checks
        // above just as well.
        QVERIFY(m_env->logText().contains("expired; a full pass runs"));
    }

    // A Google 400 on a pass that sent no sync token is an ordinary failure.
    void google400WithoutSyncTokenIsAFailure()
    {
        const QString email = "dee@gmail.com";
        addAccount(email, 1);
        seedGoogle(email, 5);
        // Four failures use up the first attempt and the three retries. With fewer, a retry would
        // succeed and the pass with it.
        m_fake->failNext(FakeCloud::People, 4, 400);
        QSignalSpy authError(m_server, &WCloudServer::onAuthorizedError);
        const int code = runPass([&] { m_server->get_all_contacts(signInText(email)); });
        QVERIFY(code > 0);
        waitForWorkers();
        QCOMPARE(authError.size(), 0);
        QVERIFY(m_env->logText().contains("Retry get_google_contacts times=3"));
    }

    void failureOnPageTwo_data()
    {
        // The text selects the branch in failureOnPageTwo(). "database" works through a trigger
        // set before the pass, and the others are switched on by the probe hook while page 1 is
        // handled.
        QTest::addColumn<QString>("fault");
        QTest::newRow("four 500s") << "500";
        QTest::newRow("body not JSON") << "notjson";
        QTest::newRow("hang past the time-out") << "hang";
        QTest::newRow("database error") << "database";
        QTest::newRow("page token repeated") << "repeat";
    }

    // Page 2 fails: an error completion, page 1 stays, nothing of page 2 and no
    // sync token is stored, and the next pass can start.
    void failureOnPageTwo()
    {
        QFETCH(QString, fault);
        if (fault == "hang") {
            // Both passes of this case: the busy flag must be freed by the same facade.
            EngineTiming timing = testtiming::engine();
            // A shorter time-out, as the attempts have to run into it one after the other.
            // startEngine() gives a new engine, so the pointer set in init() must be replaced.
            timing.sync.requestTimeout = testtiming::kWaitedOut;
            m_server = m_env->startEngine(timing);
            QVERIFY(m_server);
        }
        const QString email = "eve@gmail.com";
        const int accountId = addAccount(email, 1);
        // A token can only repeat on a page that has a next one.
        const int contacts = fault == "repeat" ? 250 : 150;
        // 150 contacts make pages of 100 and 50, so page 2 is the last. 250 make 100, 100 and 50,
        // so page 2 comes with a token that can repeat.
        seedGoogle(email, contacts);
        // The trigger sees the row count before each insert. The first 100 inserts see 0 to 99 and
        // pass; the 101st, the first of page 2, sees 100 and is aborted.
        if (fault == "database")
            QVERIFY(sqlExec("CREATE TRIGGER inject_failure BEFORE INSERT ON Contact "
                            "WHEN (SELECT COUNT(*) FROM Contact) >= 100 "
                            "BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
        {
            QMutexLocker lock(&s_mutex);
            // on_google_contacts is reported when a page has arrived, so a fault set at its first
            // report leaves page 1 alone and meets the request for page 2. The shared pointer
            // keeps one flag for all copies of the hook.
            s_onProbe = [this, fault, first = std::make_shared<bool>(true)](const QString& where) {
                if (where != "on_google_contacts" || !*first)
                    return;
                *first = false;
                // As with the other fault that counts replies, four cover the first attempt and
                // its three retries. The hang has no count and lasts until it is switched off
                // below.
                if (fault == "500")
                    m_fake->failNext(FakeCloud::People, 4, 500);
                else if (fault == "notjson")
                    m_fake->faultNext(FakeCloud::People, 4, FakeCloud::BodyFault::NotJson);
                else if (fault == "hang")
                    m_fake->setHang(FakeCloud::People, true);
                else if (fault == "repeat")
                    m_fake->repeatPageToken(1);
            };
        }
        const int code = runPass([&] { m_server->get_all_contacts(signInText(email)); });
        QVERIFY2(code > 0, qPrintable(QString::number(code)));
        // A request that ran out of time is reported as cancelled. The completion carries Qt's
        // network error value and not an HTTP status, which is also why the next check uses
        // InternalServerError and not 500.
        if (fault == "hang")
            QCOMPARE(code, int(QNetworkReply::OperationCanceledError));
        if (fault == "500")
            QCOMPARE(code, int(QNetworkReply::InternalServerError));
        m_fake->setHang(FakeCloud::People, false);
        waitForWorkers();
        // Exactly page 1. In the repeat case page 2 arrives intact, yet its contacts are not
        // stored either.
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ?", {accountId}), 100);
        // A token stored here would let the next incremental pass ask for changes alone, and the
        // contacts of the pages not fetched would stay missing.
        QVERIFY(sqlScalar("SELECT sync_token FROM Account WHERE id = ?", {accountId}).isNull());
        // The retry line is expected for the faults that spoil the request itself; the other two
        // cases are not held to it.
        if (fault != "database" && fault != "repeat")
            QVERIFY(m_env->logText().contains("Retry get_google_contacts times=3"));

        // The busy flag is free again: the next pass runs and finishes the account.
        m_fake->clearFailures();
        // If the trigger stayed, the next pass would be aborted at the 101st row again. IF EXISTS
        // covers the cases that never created it.
        sqlExec("DROP TRIGGER IF EXISTS inject_failure");
        {
            QMutexLocker lock(&s_mutex);
            s_onProbe = nullptr;
        }
        // With no stored token the incremental call has to fetch the whole listing, so the count
        // ends at the full 150 or 250, with the 100 rows of page 1 not doubled.
        QCOMPARE(runPass([&] { m_server->get_modified_contacts(email); }), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ?", {accountId}), contacts);
        QVERIFY(!sqlScalar("SELECT sync_token FROM Account WHERE id = ?", {accountId}).toString().isEmpty());
    }

    // An account removed while its pass waits for a page leaves no rows behind.
    void accountRemovedDuringPass()
    {
        const QString email = "gone@gmail.com";
        const int accountId = addAccount(email, 1);
        seedGoogle(email, 150);
        // Holds back the first reply, so that the account is removed while the pass is still
        // waiting for it.
        m_fake->setDelay(FakeCloud::People, 400);
        // runPass() does not fit here, because the account has to be removed between the start and
        // the completion.
        QSignalSpy done(m_server, &WCloudServer::onAddACountComplated);
        m_server->get_all_contacts(signInText(email));
        QVERIFY(m_server->remove_local_account(accountId));
        QVERIFY(done.wait(60000));
        // The exact code does not matter, as long as the pass does not report success. A time-out
        // is already ruled out by the wait above.
        QVERIFY(done.first().at(1).toInt() != 0);
        m_fake->setDelay(FakeCloud::People, 0);
        waitForWorkers();
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ?", {accountId}), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM Account WHERE id = ?", {accountId}), 0);
        // Either line will do, since the pass may notice the missing account at more than one
        // step.
        QVERIFY(m_env->logText().contains("no longer exists")
                || m_env->logText().contains("was removed during the pass"));
    }

    // The engine closed while a pass waits for the service (the program
    // quits mid-pass): the pass's worker ends and is deleted with it.
    void engineClosedDuringPass()
    {
        const QString email = "quit@gmail.com";
        addAccount(email, 1);
        seedGoogle(email, 30);
        m_fake->setHang(FakeCloud::People, true);
        m_server->get_all_contacts(signInText(email));
        // Waits until the request has reached the fake. Closing the engine sooner could catch the
        // worker before it sent anything, and the case of a waiting request would go untested.
        QTRY_VERIFY(!m_fake->requests().isEmpty());
        QCOMPARE(ContactSyncWorker::liveWorkersForTesting(), 1);
        m_env->resetEngine();
        m_server = nullptr;
        // Checked at once, without running the event loop: resetEngine() must not return before
        // the worker is gone.
        QCOMPARE(ContactSyncWorker::liveWorkersForTesting(), 0);
        m_fake->setHang(FakeCloud::People, false);
        // A new engine must be able to start after one that was closed in the middle of a pass.
        m_server = m_env->startEngine();
        QVERIFY(m_server);
    }

    // A second request while a pass runs is refused with the busy line; a
    // sign-in's full pass waits and runs after it.
    void busyFlag()
    {
        const QString first = "fay@gmail.com";
        const QString second = "gil@gmail.com";
        const int firstId = addAccount(first, 1);
        const int secondId = addAccount(second, 1);
        seedGoogle(first, 30);
        seedGoogle(second, 20, 9);
        // Keeps the first pass busy while the two further requests are made.
        m_fake->setDelay(FakeCloud::People, 200);
        QSignalSpy done(m_server, &WCloudServer::onAddACountComplated);
        m_server->get_all_contacts(signInText(first));
        // A false result means that the request is dropped: it is not kept for later, and no
        // completion follows for it.
        QVERIFY(!m_server->get_modified_contacts(first));
        m_server->get_all_contacts(signInText(second));
        // QSignalSpy::wait() returns at the next signal, so two completions need a condition on
        // the count.
        QVERIFY(waitUntil([&done] { return done.size() >= 2; }, std::chrono::seconds(60)));
        waitForWorkers();
        QCOMPARE(done.size(), 2);
        QCOMPARE(done.at(0).at(0).toInt(), firstId);
        QCOMPARE(done.at(1).at(0).toInt(), secondId);
        // One line for the refused incremental request and one for the second sign-in, which is
        // logged as busy too although it runs later.
        QCOMPARE(m_env->logText().count("The last operation has not been completed yet."), 2);
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ?", {secondId}), 20);
        // 30 and 20 contacts fit on one page each, which makes two listings. A third would mean
        // that the refused request ran after all.
        QCOMPARE(listingRequests(*m_fake, FakeCloud::People, "people/me/connections").size(), 2);
    }

    // Graph: the delta listing and its next links, the delta link stored and
    // then used, removals, and links outside the configured service refused.
    void graphPasses()
    {
        const QString email = "hal@outlook.com";
        const int accountId = addAccount(email, 7);
        // Pages of ten, whatever the pass asks for.
        m_fake->setGraphPageSize(10);
        const QStringList ids = m_fake->addGraphContacts(email, FakeCloudSeed::generate(25, 5));
        QSignalSpy groupsDone(m_server, &WCloudServer::onAddGroupComplated);
        QCOMPARE(runPass([&] { m_server->get_all_contacts(signInText(email)); }), 0);
        waitForWorkers();
        QCOMPARE(groupsDone.size(), 0); // no group pass for Graph accounts
        auto pages = listingRequests(*m_fake, FakeCloud::Graph, "contacts/delta");
        // 25 contacts in pages of ten: 10, 10 and 5.
        QCOMPARE(pages.size(), 3);
        QVERIFY(pages.first().path.endsWith("/v1.0/me/contacts/delta"));
        QCOMPARE(pages.first().headers.value("accept"), QString("application/json"));
        // The largest pages the service gives are asked for, next links included.
        for (const auto& page : pages)
            QCOMPARE(page.headers.value("prefer"), QString("odata.maxpagesize=200"));
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0", {accountId}), 25);
        // Pages left out of the search index join it with the last one.
        QCOMPARE(count("SELECT COUNT(*) FROM ContactSearchPending"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM ContactSearch WHERE rowid IN (SELECT id FROM Contact WHERE account_id = ?)",
                       {accountId}),
                 25);
        // For a Graph account sync_token holds a complete link, where a Google account has a bare
        // token for the syncToken parameter.
        const QString delta = sqlScalar("SELECT sync_token FROM Account WHERE id = ?", {accountId}).toString();
        QVERIFY2(delta.startsWith(m_fake->graphBase()), qPrintable(delta));

        QVERIFY(m_fake->changeGraphContact(email, ids[0], QJsonObject{{"givenName", "Changed"}}));
        QVERIFY(m_fake->deleteGraphContact(email, ids[1]));
        m_fake->clearRequests();
        QCOMPARE(runPass([&] { m_server->get_modified_contacts(email); }), 0);
        waitForWorkers();
        pages = listingRequests(*m_fake, FakeCloud::Graph, "contacts/delta");
        QVERIFY(!pages.isEmpty());
        // The stored delta link, exactly as the service handed it out.
        QUrl asked(m_fake->baseUrl(FakeCloud::Graph));
        // The log keeps path and query apart, so the address is put together again and compared as
        // a QUrl.
        asked.setPath(pages.first().path);
        QUrlQuery askedQuery;
        askedQuery.setQueryItems(pages.first().query);
        asked.setQuery(askedQuery);
        QCOMPARE(asked, QUrl(delta));
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE cloud_id = ?", {ids[0]}).toString(),
                 QString("Changed"));
        QCOMPARE(count("SELECT is_deleted FROM Contact WHERE cloud_id = ?", {ids[1]}), 1);
        // A pass that succeeds replaces the delta link, so the next one asks for changes from this
        // point on.
        QVERIFY(sqlScalar("SELECT sync_token FROM Account WHERE id = ?", {accountId}).toString() != delta);

        // A stored link to another port is never sent the token.
        const QString foreign = "http://127.0.0.1:1/v1.0/me/contacts/delta?$deltatoken=x";
        QVERIFY(sqlExec("UPDATE Account SET sync_token = ? WHERE id = ?", {foreign, accountId}));
        m_fake->clearRequests();
        QVERIFY(runPass([&] { m_server->get_modified_contacts(email); }) > 0);
        waitForWorkers();
        // The failed pass leaves the stored link as it was.
        QCOMPARE(sqlScalar("SELECT sync_token FROM Account WHERE id = ?", {accountId}).toString(), foreign);
    }

    void dailyGroupRefresh_data()
    {
        // The date that stands in the Setting row before the pass. A null string means that no row
        // is inserted, and staleRemoved tells whether the pass should drop groups the cloud does
        // not list.
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("staleRemoved");
        QTest::newRow("first of the day") << QDate::currentDate().addDays(-1).toString("yyyy-MM-dd") << true;
        QTest::newRow("no marker yet") << QString() << true;
        QTest::newRow("already refreshed today") << QDate::currentDate().toString("yyyy-MM-dd") << false;
    }

    // A full group pass stores user groups and favourites, drops the account's
    // other groups once a day and writes the day marker after it succeeded.
    void dailyGroupRefresh()
    {
        QFETCH(QString, marker);
        QFETCH(bool, staleRemoved);
        const QString email = "ida@gmail.com";
        const int accountId = addAccount(email, 1);
        const QString friends = m_fake->addGoogleGroup(email, "Friends");
        seedGoogle(email, 3);
        if (!marker.isNull())
            QVERIFY(sqlExec("INSERT INTO Setting (item, value) VALUES ('on_google_contact_groups', ?)", {marker}));
        // Two groups the fake does not list: one of this account, which may be dropped, and one of
        // account 42, which must stay in every case.
        QVERIFY(sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES ('contactGroups/stale', ?, 'Old'),"
                        " ('contactGroups/other', 42, 'Other account')",
                        {accountId}));
        QSignalSpy groupsDone(m_server, &WCloudServer::onAddGroupComplated);
        m_server->get_all_contacts(signInText(email));
        QVERIFY(groupsDone.wait(30000));
        waitForWorkers();
        QCOMPARE(groupsDone.first().at(1).toInt(), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE api_group_id = ?", {friends}), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE api_group_id = 'contactGroups/starred'"), 1);
        // Of the service's own groups the starred one is stored, and this one is left out.
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE api_group_id = 'contactGroups/myContacts'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE api_group_id = 'contactGroups/stale'"), staleRemoved ? 0 : 1);
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE api_group_id = 'contactGroups/other'"), 1);
        // One row even where a marker was there before: it is replaced and not added beside the
        // old one.
        QCOMPARE(count("SELECT COUNT(*) FROM Setting WHERE item = 'on_google_contact_groups'"), 1);
        QCOMPARE(sqlScalar("SELECT value FROM Setting WHERE item = 'on_google_contact_groups'").toString(),
                 QDate::currentDate().toString("yyyy-MM-dd"));
        QVERIFY(!sqlScalar("SELECT group_sync_token FROM Account WHERE id = ?", {accountId}).toString().isEmpty());
    }

    // A group pass that fails keeps the account's groups and writes no day marker.
    void failedGroupPassChangesNothing()
    {
        const QString email = "ivy@gmail.com";
        const int accountId = addAccount(email, 1);
        m_fake->addGoogleGroup(email, "Friends");
        seedGoogle(email, 3);
        QVERIFY(sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES ('contactGroups/stale', ?, 'Old')",
                        {accountId}));
        {
            QMutexLocker lock(&s_mutex);
            // The failures are ordered when the group pass begins, after the contact listing is
            // done, so they meet the group request and the contact pass still succeeds.
            s_onProbe = [this, first = std::make_shared<bool>(true)](const QString& where) {
                if (where == "get_google_contact_groups" && *first) {
                    *first = false;
                    m_fake->failNext(FakeCloud::People, 4, 500);
                }
            };
        }
        QSignalSpy groupsDone(m_server, &WCloudServer::onAddGroupComplated);
        m_server->get_all_contacts(signInText(email));
        QVERIFY(groupsDone.wait(30000));
        waitForWorkers();
        QCOMPARE(groupsDone.size(), 1);
        QCOMPARE(groupsDone.first().at(1).toInt(), int(QNetworkReply::InternalServerError));
        // The one group left is the old one: nothing was dropped, and "Friends" was not stored.
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE account_id = ?", {accountId}), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM Setting WHERE item = 'on_google_contact_groups'"), 0);
        QVERIFY(sqlScalar("SELECT group_sync_token FROM Account WHERE id = ?", {accountId}).isNull());
    }

    // An incremental pass's group pass sends the stored group token, removes
    // groups the cloud deleted with their memberships, and after a refused
    // token clears it and fetches all groups.
    void incrementalGroupPass()
    {
        const QString email = "jo@gmail.com";
        const int accountId = addAccount(email, 1);
        const QString friends = m_fake->addGoogleGroup(email, "Friends");
        seedGoogle(email, 3);
        QSignalSpy groupsDone(m_server, &WCloudServer::onAddGroupComplated);
        m_server->get_all_contacts(signInText(email));
        QVERIFY(groupsDone.wait(30000));
        waitForWorkers();
        // A membership is a Labels row with the group's id as label_name. It is inserted by hand
        // so that there is one to remove when the group is deleted.
        QVERIFY(sqlExec("INSERT INTO Labels (contact_id, label_name) SELECT MIN(id), ? FROM Contact", {friends}));
        const QString groupToken =
            sqlScalar("SELECT group_sync_token FROM Account WHERE id = ?", {accountId}).toString();
        QVERIFY(!groupToken.isEmpty());

        QVERIFY(m_fake->deleteGoogleGroup(email, friends));
        m_fake->clearRequests();
        // The spy is used for several passes, so it is emptied to make first() the completion of
        // the pass that follows.
        groupsDone.clear();
        m_server->get_modified_contacts(email);
        QVERIFY(groupsDone.wait(30000));
        waitForWorkers();
        QCOMPARE(groupsDone.first().at(1).toInt(), 0);
        auto groupPages = listingRequests(*m_fake, FakeCloud::People, "contactGroups");
        QCOMPARE(groupPages.size(), 1);
        QCOMPARE(groupPages.first().queryValue("syncToken"), groupToken);
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE api_group_id = ?", {friends}), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM Labels WHERE label_name = ?", {friends}), 0);

        // No stored group token: a full group pass, never the contact pass's token.
        QVERIFY(sqlExec("UPDATE Account SET group_sync_token = NULL WHERE id = ?", {accountId}));
        // The request log is emptied before each pass, so the page counts below belong to one pass
        // alone.
        m_fake->clearRequests();
        groupsDone.clear();
        m_server->get_modified_contacts(email);
        QVERIFY(groupsDone.wait(30000));
        waitForWorkers();
        groupPages = listingRequests(*m_fake, FakeCloud::People, "contactGroups");
        QCOMPARE(groupPages.size(), 1);
        QVERIFY(!groupPages.first().hasQuery("syncToken"));
        QVERIFY(listingRequests(*m_fake, FakeCloud::People, "people/me/connections").first().hasQuery("syncToken"));

        // An expired group token: cleared, then every group fetched again.
        const QString stored = sqlScalar("SELECT group_sync_token FROM Account WHERE id = ?", {accountId}).toString();
        m_fake->expireSyncTokens(email);
        m_fake->clearRequests();
        groupsDone.clear();
        m_server->get_modified_contacts(email);
        QVERIFY(groupsDone.wait(30000));
        waitForWorkers();
        QCOMPARE(groupsDone.first().at(1).toInt(), 0);
        groupPages = listingRequests(*m_fake, FakeCloud::People, "contactGroups");
        // Two requests in one pass: the refused one with the old token, then a full one without
        // any. The pass still completes once with code 0.
        QCOMPARE(groupPages.size(), 2);
        QCOMPARE(groupPages.at(0).queryValue("syncToken"), stored);
        QVERIFY(!groupPages.at(1).hasQuery("syncToken"));
        const QString renewed = sqlScalar("SELECT group_sync_token FROM Account WHERE id = ?", {accountId}).toString();
        // The refetch must store a token of its own; keeping the old one would lead to the same
        // refusal next time.
        QVERIFY(!renewed.isEmpty() && renewed != stored);
        // A token the service cannot read is an ordinary failure, kept for the next try.
        QVERIFY(sqlExec("UPDATE Account SET group_sync_token = 'no-such-token' WHERE id = ?", {accountId}));
        groupsDone.clear();
        m_server->get_modified_contacts(email);
        QVERIFY(groupsDone.wait(30000));
        waitForWorkers();
        QVERIFY(groupsDone.first().at(1).toInt() != 0);
        QCOMPARE(sqlScalar("SELECT group_sync_token FROM Account WHERE id = ?", {accountId}).toString(),
                 QString("no-such-token"));
        // The failed pass leaves the stored groups in place.
        QCOMPARE(count("SELECT COUNT(*) FROM Groups WHERE api_group_id = 'contactGroups/starred'"), 1);
    }

    // While a pass of many pages writes, the GUI thread's own reads and writes go on.
    void guiThreadKeepsTheDatabase()
    {
        const QString email = "kim@gmail.com";
        const int accountId = addAccount(email, 1);
        // At 100 contacts a page this makes 50 pages, enough for the timer below to fire many
        // times between and during the writes.
        seedGoogle(email, 5000, 21);
        QStringList failures;
        int writes = 0;
        QTimer timer;
        // The timer fires while runPass() waits, because the wait runs the event loop of this
        // thread.
        timer.setInterval(2);
        connect(&timer, &QTimer::timeout, this, [&] {
            QSqlQuery q;
            if (!q.exec("SELECT COUNT(*) FROM Contact") || !q.next())
                failures << q.lastError().text();
            // Ends the read before the write. An open SELECT would keep its read transaction, and
            // the UPDATE could then fail for a reason that has nothing to do with the pass.
            q.finish();
            QSqlQuery w;
            w.prepare("UPDATE Account SET picture = ? WHERE id = ?");
            // Counts attempts, and gives each write a new value. Failed ones show up in failures.
            w.addBindValue(QString::number(++writes));
            w.addBindValue(accountId);
            if (!w.exec())
                failures << w.lastError().text();
        });
        timer.start();
        // Ten minutes in place of the usual one, as the pass is much longer and shares the
        // database with the timer.
        const int code = runPass([&] { m_server->get_all_contacts(signInText(email)); }, 600000);
        timer.stop();
        QCOMPARE(code, 0);
        QCOMPARE(failures, QStringList());
        // Without a single write the empty failure list would prove nothing.
        QVERIFY(writes > 0);
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0", {accountId}), 5000);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The main thread stands in for
// the GUI thread throughout.
QTEST_GUILESS_MAIN(TestSyncPass)
#include "tst_syncpass.moc"
