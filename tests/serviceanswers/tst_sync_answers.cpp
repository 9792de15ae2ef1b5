// Sync passes against what the real services answer every week: an expired
// sync state, throttling with and without Retry-After, a request quota,
// placeholder photos and Graph's small default pages. Each case runs against
// both fake services where the service has it.

#include "ContactSyncWorker.h"
#include "EngineWithFakes.h"
#include "FakeCloudSeed.h"
#include "WCloudServer.h"
#include "WaitUntil.h"
#include "../writes/WritesTestAccess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr std::chrono::milliseconds kWait{60000};

int count(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values).toInt(); }

// The listing requests of a pass, in order.
QList<FakeCloud::LoggedRequest> listings(const FakeCloud& fake, bool graph)
{
    QList<FakeCloud::LoggedRequest> out;
    for (const FakeCloud::LoggedRequest& r : fake.requests(graph ? FakeCloud::Graph : FakeCloud::People))
        if (r.path.endsWith(graph ? "/contacts/delta" : "/people/me/connections"))
            out << r;
    return out;
}

} // namespace

class TestSyncAnswers : public QObject
{
    Q_OBJECT

    struct Account
    {
        QString email;
        int cloudType = 1;
        int id = 0;
    };

    EngineWithFakes m_cloud;
    FakeCloud& fake() const { return m_cloud.fake(); }
    WCloudServer* server() const { return m_cloud.server(); }
    Account m_google{"answers@gmail.test", 1, 0};
    Account m_graph{"answers@outlook.test", 7, 0};

    Account& account(bool graph) { return graph ? m_graph : m_google; }
    FakeCloud::Service service(bool graph) const { return graph ? FakeCloud::Graph : FakeCloud::People; }

    // What a pass ended with: its completion, or the sign-in prompt instead.
    struct Outcome
    {
        bool completed = false;
        int errCode = -1;
        QString message;
        int signInPrompts = 0;
    };

    Outcome runPass(const Account& a, bool full)
    {
        QSignalSpy done(server(), &WCloudServer::onAddACountComplated);
        QSignalSpy prompt(server(), &WCloudServer::onAuthorizedError);
        if (full)
            server()->get_all_contacts(QString::fromUtf8(QJsonDocument(QJsonObject{{"account", a.email}}).toJson()));
        else if (!server()->get_modified_contacts(a.email, true))
            return {};
        // Ends with its completion, or with a prompt and no completion.
        const bool ended = waitUntil([&] { return !done.isEmpty() || !prompt.isEmpty(); }, kWait);
        const bool idle = waitUntil([] { return ContactSyncWorker::liveWorkersForTesting() == 0; }, kWait);
        Outcome o;
        if (!ended || !idle)
            return o;
        o.signInPrompts = prompt.size();
        if (!done.isEmpty()) {
            o.completed = true;
            o.errCode = done.first().at(1).toInt();
            o.message = done.first().at(2).toString();
        }
        return o;
    }

    QString storedSyncToken(const Account& a) const
    {
        return sqlScalar("SELECT sync_token FROM Account WHERE id = ?", {a.id}).toString();
    }

    int liveRows(const Account& a) const
    {
        return count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0", {a.id});
    }

    // The account in the fake holds exactly `contacts` seeded contacts and the
    // local copy equals it after a clean full pass.
    void reseed(bool graph, int contacts)
    {
        const Account& a = account(graph);
        m_cloud.emptyAccount(a.id, a.email, graph);
        if (graph)
            fake().addGraphContacts(a.email, FakeCloudSeed::generate(contacts, 11));
        else
            fake().addGoogleContacts(a.email, FakeCloudSeed::generate(contacts, 11));
        const Outcome o = runPass(a, true);
        QVERIFY(o.completed);
        QCOMPARE(o.errCode, 0);
        QCOMPARE(liveRows(a), contacts);
        // The photo run after the pass asks Graph for every contact's photo:
        // its requests would take the failures and the quota meant for the case.
        QVERIFY(waitUntil([this] { return !WritesTestAccess::photosRunning(server()); }, kWait));
        fake().clearRequests();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
        QCOMPARE(m_cloud.pointAllAtFakes(), QStringList());
        for (Account* a : {&m_google, &m_graph})
            a->id = m_cloud.addAccount(a->email, a->cloudType);
    }

    void init() { m_cloud.clear(); }

    void cleanupTestCase()
    {
        fake().clearFailures();
        QTRY_COMPARE_WITH_TIMEOUT(ContactSyncWorker::liveWorkersForTesting(), 0, 60000);
        m_cloud.stop();
        ServiceConfig::reloadForTesting();
    }

    // Google refuses a sync token a week old with 400 FAILED_PRECONDITION
    // (EXPIRED_SYNC_TOKEN), Graph a delta link with 410: the stored token is
    // dropped and a full pass runs at once, with no sign-in prompt; a contact
    // deleted in the cloud meanwhile goes to the trash.
    void expiredSyncStateRunsAFullPass_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::addColumn<bool>("resyncRequired");
        QTest::newRow("google") << false << false;
        QTest::newRow("graph, sync state not found") << true << false;
        QTest::newRow("graph, resync required") << true << true;
    }

    void expiredSyncStateRunsAFullPass()
    {
        QFETCH(bool, graph);
        QFETCH(bool, resyncRequired);
        const Account& a = account(graph);
        reseed(graph, 30);
        const QString oldToken = storedSyncToken(a);
        QVERIFY(!oldToken.isEmpty());
        // No wait for the clock: a full pass moves to the trash what it did
        // not store since it began, rows written just before it included.
        const QJsonObject gone = fake().liveContacts(a.email).first();
        if (graph)
            QVERIFY(fake().deleteGraphContact(a.email, gone.value("id").toString()));
        else
            QVERIFY(fake().deleteGooglePerson(a.email, gone.value("resourceName").toString()));
        if (resyncRequired)
            fake().setGraphExpiry(FakeCloud::GraphExpiry::ResyncRequired);
        fake().expireSyncTokens(a.email);

        const Outcome o = runPass(a, false);
        QCOMPARE(o.signInPrompts, 0);
        QVERIFY(o.completed);
        QCOMPARE(o.errCode, 0);
        QCOMPARE(liveRows(a), 29);
        QCOMPARE(count("SELECT is_deleted FROM Contact WHERE cloud_id = ?",
                       {gone.value(graph ? "id" : "resourceName").toString()}),
                 1);
        const QString newToken = storedSyncToken(a);
        QVERIFY(!newToken.isEmpty());
        QVERIFY(newToken != oldToken);
        // The next update starts from the new token.
        fake().clearRequests();
        const Outcome next = runPass(a, false);
        QCOMPARE(next.errCode, 0);
        QCOMPARE(listings(fake(), graph).size(), 1);
        fake().setGraphExpiry(FakeCloud::GraphExpiry::SyncStateNotFound);
    }

    // A 400 for another reason is an ordinary failure with the service's
    // message: no prompt, the token kept.
    void otherRefusalIsAnOrdinaryFailure_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("google") << false;
        QTest::newRow("graph") << true;
    }

    void otherRefusalIsAnOrdinaryFailure()
    {
        QFETCH(bool, graph);
        const Account& a = account(graph);
        reseed(graph, 5);
        const QString token = storedSyncToken(a);
        fake().failNext(service(graph), 10, 400);
        const Outcome o = runPass(a, false);
        fake().clearFailures();
        QCOMPARE(o.signInPrompts, 0);
        QVERIFY(o.completed);
        QVERIFY(o.errCode != 0);
        QCOMPARE(o.message, graph ? QString("The request is malformed or incorrect.")
                                  : QString("Request contains an invalid argument."));
        QCOMPARE(storedSyncToken(a), token);
        QCOMPARE(liveRows(a), 5);
    }

    // Throttled pages are asked for again after the wait the service names
    // (in seconds or as a date), else after a growing pause; the pass goes on.
    void throttledPageWaitsAndGoesOn_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("form");   // FakeCloud::RetryAfter
        using R = FakeCloud::RetryAfter;
        QTest::newRow("google 429, no wait named") << false << 429 << int(R::None);
        QTest::newRow("google 503, seconds") << false << 503 << int(R::Seconds);
        QTest::newRow("graph 429, seconds") << true << 429 << int(R::Seconds);
        QTest::newRow("graph 429, date") << true << 429 << int(R::HttpDate);
        QTest::newRow("graph 503, no wait named") << true << 503 << int(R::None);
    }

    void throttledPageWaitsAndGoesOn()
    {
        QFETCH(bool, graph);
        QFETCH(int, status);
        QFETCH(int, form);
        const Account& a = account(graph);
        reseed(graph, 12);
        const RetryTiming timing = testtiming::retry();
        const int seconds = 3;
        fake().setRetryAfter(service(graph), status, FakeCloud::RetryAfter(form), seconds);
        // More refusals in a row than a whole pass used to be allowed.
        const int refusals = 4;
        fake().failNext(service(graph), refusals, status);
        QElapsedTimer clock;
        clock.start();
        const Outcome o = runPass(a, true);
        QCOMPARE(o.signInPrompts, 0);
        QVERIFY(o.completed);
        QCOMPARE(o.errCode, 0);
        QCOMPARE(liveRows(a), 12);
        const QList<FakeCloud::LoggedRequest> sent = listings(fake(), graph);
        QCOMPARE(sent.size(), refusals + 1);
        if (FakeCloud::RetryAfter(form) == FakeCloud::RetryAfter::None) {
            // Growing pauses: at least half of base, 2 base, 4 base, 8 base.
            QVERIFY(clock.elapsed() >= (timing.backoffBase * 15 / 2).count());
        } else {
            // A date names whole seconds from the answer's own Date header: it may be a second less.
            const int named = FakeCloud::RetryAfter(form) == FakeCloud::RetryAfter::HttpDate ? seconds - 1 : seconds;
            QVERIFY2(clock.elapsed() >= refusals * named * timing.retryAfterUnit.count(),
                     qPrintable(QString::number(clock.elapsed())));
        }
        fake().setRetryAfter(service(graph), status, graph && status == 429 ? FakeCloud::RetryAfter::Seconds
                                                                             : FakeCloud::RetryAfter::None,
                              1);
    }

    // A request quota that throttles the account again and again over a long
    // pass: each request has its own allowance, so the pass ends complete.
    void quotaOverALongPass_data()
    {
        QTest::addColumn<bool>("graph");
        QTest::newRow("google") << false;
        QTest::newRow("graph") << true;
    }

    void quotaOverALongPass()
    {
        QFETCH(bool, graph);
        const Account& a = account(graph);
        const int contacts = 1200;
        reseed(graph, contacts);
        // Every request meets the quota's answer a few times before it is let
        // through, whatever the pace of the pass: a window of the clock is
        // outrun by a pass a loaded machine slows down, or outlasts the pauses
        // of one a quiet machine speeds up.
        const int refusals = 3;
        const int refusedBefore = fake().quotaRefusals();
        fake().setQuotaRefusalsPerRequest(a.email, refusals);
        const Outcome o = runPass(a, true);
        fake().setQuotaRefusalsPerRequest(a.email, 0);
        // Each page was refused as often before its answer, and the pass met
        // more refusals than one request's allowance takes.
        int pages = 0, pagesRefused = 0;
        for (const FakeCloud::LoggedRequest& r : listings(fake(), graph))
            (r.status == 429 ? pagesRefused : pages) += 1;
        QVERIFY2(pages > 5 && pagesRefused == refusals * pages,
                 qPrintable(QString("%1 pages, %2 refused").arg(pages).arg(pagesRefused)));
        QVERIFY(fake().quotaRefusals() - refusedBefore > testtiming::retry().attempts);
        QCOMPARE(o.signInPrompts, 0);
        QVERIFY(o.completed);
        QCOMPARE(o.errCode, 0);
        QCOMPARE(liveRows(a), contacts);
    }

    // Google's coloured-letter placeholders (default: true) are no photo:
    // nothing is fetched and the list shows the initials.
    void placeholderPhotosAreNoPhoto()
    {
        const Account& a = m_google;
        reseed(false, 0);
        const QString withPhoto = fake().addGooglePerson(
            a.email, QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", "Real"}}}}});
        QVERIFY(fake().setGooglePhoto(a.email, withPhoto, FakeCloudSeed::pngImage(3)));
        for (const char* name : {"Ada", "Bo", "Cy"})
            fake().addGooglePerson(a.email, QJsonObject{{"names", QJsonArray{QJsonObject{{"givenName", name}}}}});
        const Outcome o = runPass(a, true);
        QCOMPARE(o.errCode, 0);
        QCOMPARE(liveRows(a), 4);
        // Only the real photo has an address to fetch; the photo runs fetch
        // nothing else.
        QCOMPARE(count("SELECT COUNT(*) FROM Contact WHERE account_id = ? AND is_deleted = 0 "
                       "AND coalesce(avatar_path, '') <> ''",
                       {a.id}),
                 1);
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact WHERE account_id = ? AND coalesce(avatar_path, '') <> ''",
                           {a.id})
                     .toString(),
                 QString("Real"));
        for (const FakeCloud::LoggedRequest& r : fake().requests(FakeCloud::GooglePhotos))
            QVERIFY2(!r.path.startsWith("/default/"), qPrintable(r.path));
    }

    // Graph's delta listing gives ten contacts a page unless asked for more.
    void graphAsksForLargerPages()
    {
        const Account& a = m_graph;
        reseed(true, 0);
        fake().addGraphContacts(a.email, FakeCloudSeed::generate(250, 5));
        fake().clearRequests();
        const Outcome o = runPass(a, true);
        QCOMPARE(o.errCode, 0);
        QCOMPARE(liveRows(a), 250);
        const QList<FakeCloud::LoggedRequest> sent = listings(fake(), true);
        QVERIFY2(sent.size() <= 3, qPrintable(QString::number(sent.size())));
        for (const FakeCloud::LoggedRequest& r : sent)
            QVERIFY(r.headers.value("prefer").contains("odata.maxpagesize="));
    }
};

QTEST_GUILESS_MAIN(TestSyncAnswers)
#include "tst_sync_answers.moc"
