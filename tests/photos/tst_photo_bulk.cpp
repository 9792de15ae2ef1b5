// The bulk photo download: selection, outcomes per answer, the pool's limit,
// the final update and stopping while the service hangs.
#include "AvatarDownloader.h"
#include "AvatarManager.h"
#include "Completion.h"
#include "QuietPeriod.h"
#include "PhotoFixture.h"
#include "SqliteHandle.h"
#include "WCloudServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString kGoogleMail = "gina@example.com";
const QString kGraphMail = "mika@example.com";

// Records the statements SQLite runs on the default connection, with their
// bound values filled in.
class StatementLog
{
public:
    // Registers this object as a raw pointer with the SQLite connection, so the connection must
    // stay open for as long as the object lives. SQLite keeps one trace callback per connection: a
    // second StatementLog would silence the first.
    StatementLog()
    {
        m_db = sqliteHandle(QSqlDatabase::database());
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementLog::onTrace, this);
    }
    // Without this the connection would go on calling onTrace() with a pointer to a destroyed
    // object.
    ~StatementLog() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    QStringList statements() const { return m_statements; }

private:
    // SQLite calls this as a statement starts to run, so a statement that fails later is recorded
    // as well. finalUpdate() relies on that for its refused chunk.
    static int onTrace(unsigned, void* self, void* stmt, void* text)
    {
        // For a trigger, SQLite passes a comment beginning with "--" in place of the SQL text,
        // which is what the first test below recognises.
        const char* sql = static_cast<const char*>(text);
        // Trigger bodies, and the search index's upkeep at each commit, are
        // not the statements of the code under test.
        if (sql && ((sql[0] == '-' && sql[1] == '-') || strstr(sql, "ContactSearch") || strstr(sql, "'main'.")))
            return 0;
        // Can be null, for instance when memory runs out; the text without its values is kept
        // then. The string belongs to the caller and must go back through sqlite3_free(), which
        // accepts null.
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        static_cast<StatementLog*>(self)->m_statements << QString::fromUtf8(expanded ? expanded : sql);
        sqlite3_free(expanded);
        return 0;
    }

    sqlite3* m_db = nullptr;
    QStringList m_statements;
};

// The number of ids in the JSON array bound to a mark-clearing statement.
int boundPairs(const QString& statement)
{
    // Relies on the bound values being filled in. For "json_each('[4,5,6]')" the text starts 11
    // characters after the match, past "json_each('", and the array "[4,5,6]" gives 3. A statement
    // without such a call gives -1, which no expected chunk size equals.
    const int start = statement.indexOf("json_each('");
    const int end = statement.indexOf("')", start);
    if (start < 0 || end < 0)
        return -1;
    const QString json = statement.mid(start + 11, end - start - 11);
    return QJsonDocument::fromJson(json.toUtf8()).array().size();
}

// Fails the test run when a blocking call does not come back, instead of
// hanging until the test driver gives up. Only a guard: no time is asserted.
class ReturnGuard
{
public:
    // Keeps the pointer and not a copy, so the text must outlive the guard; the callers pass
    // string literals.
    explicit ReturnGuard(const char* what) : m_what(what)
    {
        // The thread begins in the constructor body, when the mutex, the condition and the flag
        // already exist. The predicate is tested before waiting too, so a guard that is destroyed
        // at once does not miss its wake-up.
        m_thread = std::thread([this]() {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cv.wait_for(lock, std::chrono::seconds(120), [this]() { return m_done; }))
                qFatal("%s did not return", m_what);
        });
    }
    ~ReturnGuard()
    {
        {
            // The inner block releases the mutex before join(). The waiting thread needs it to
            // leave wait_for(), so joining with the lock held would never end.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// 1 means that the photo is still to be fetched, 0 that nothing is left to do.
int mark(int contactId)
{
    return sqlScalar("SELECT re_download_avatar FROM Contact WHERE id = ?", {contactId}).toInt();
}

} // namespace

// Each test and data row gets its own fake cloud, database and downloader from init(), with one
// account of cloud type 1 (Google) and one of type 7 (Graph). Tests hold the fake's answers back
// to stop a run at a known point, then compare signals, requests, files and marks.
class TestPhotoBulk : public QObject
{
    Q_OBJECT

    AvatarDownloader* newDownloader(const PhotoTiming& timing = testtiming::photos())
    {
        // Works on the default database connection, so the fixture must be running. The test owns
        // the result: cleanup() deletes whatever m_downloader points to.
        return new AvatarDownloader(QString::fromLatin1(QSqlDatabase::defaultConnection), m_fx.cacheDir(), nullptr,
                                    timing);
    }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        m_downloader = newDownloader();
        // The same address is registered with the fake and in the database, and the row carries
        // the token the fake handed out, so that the fake accepts what the engine sends.
        m_google = m_fx.fake->addAccount(kGoogleMail, 1);
        m_graph = m_fx.fake->addAccount(kGraphMail, 7);
        m_googleAccount = m_fx.insertAccount(kGoogleMail, 1, m_google.accessToken);
        m_graphAccount = m_fx.insertAccount(kGraphMail, 7, m_graph.accessToken);
    }

    void cleanup()
    {
        // The hangs are lifted first, so that requests still waiting do not hold up the shutdown.
        // Then the downloader goes, before the database and the fake it works with. The log is
        // checked last, so it also covers the lines written while stopping.
        if (m_fx.fake) {
            m_fx.fake->setHang(FakeCloud::GooglePhotos, false);
            m_fx.fake->setHang(FakeCloud::Graph, false);
        }
        delete m_downloader;
        const QString log = m_fx.stop();
        for (const QString& mark : kTokenMarks)
            QVERIFY2(!log.contains(mark), qPrintable("the log holds a token: " + mark));
        QVERIFY(!log.contains("did not stop in time"));
    }

    // "requested" tells whether the service sees a request, "stored" whether a photo file exists
    // afterwards. The mark is cleared only when nothing is left to do, so a failure that may pass
    // keeps it for the next run.
    void outcomePerContact_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("markBefore");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("markAfter");
        QTest::newRow("google photo") << 1 << "photo" << 1 << 0 << true << true << 0;
        QTest::newRow("google 404 stays marked") << 1 << "missing" << 1 << 0 << true << false << 1;
        QTest::newRow("google html answer") << 1 << "html" << 1 << 0 << true << false << 1;
        QTest::newRow("google status 500") << 1 << "500" << 1 << 0 << true << false << 1;
        QTest::newRow("google no answer within the time-out") << 1 << "hang" << 1 << 0 << true << false << 1;
        // Marked without an address: the photo is gone (or was a placeholder); the cached one goes.
        QTest::newRow("google empty address drops the cached photo") << 1 << "empty" << 1 << 0 << false << false << 0;
        // The mark is still 1 because the contact is not touched at all, not because a download
        // failed.
        QTest::newRow("google deleted never selected") << 1 << "photo" << 1 << 1 << false << false << 1;
        QTest::newRow("google not marked") << 1 << "photo" << 0 << 0 << false << false << 0;
        // The address points to a local file. It is turned down before a request is made, yet it
        // still counts as one step of progress.
        QTest::newRow("google file address refused") << 1 << "file" << 1 << 0 << false << false << 1;
        QTest::newRow("google photo that cannot be written") << 1 << "unwritable" << 1 << 0 << true << false << 1;
        QTest::newRow("graph jpeg") << 7 << "photo" << 1 << 0 << true << true << 0;
        // Graph is asked by contact, so this answer means that the contact has no photo and asking
        // again would not help. The Google row above keeps its mark after the same status.
        QTest::newRow("graph 404 counts as done") << 7 << "missing" << 1 << 0 << true << false << 0;
        QTest::newRow("graph status 500") << 7 << "500" << 1 << 0 << true << false << 1;
        QTest::newRow("graph no answer within the time-out") << 7 << "hang" << 1 << 0 << true << false << 1;
        QTest::newRow("graph deleted never selected") << 7 << "photo" << 1 << 1 << false << false << 1;
    }

    void outcomePerContact()
    {
        QFETCH(int, cloudType);
        QFETCH(QString, setup);
        QFETCH(int, markBefore);
        QFETCH(int, deleted);
        QFETCH(bool, requested);
        QFETCH(bool, stored);
        QFETCH(int, markAfter);

        const FakeCloud::Service service = cloudType == 1 ? FakeCloud::GooglePhotos : FakeCloud::Graph;
        const QByteArray photo = cloudType == 1 ? pngImage(9) : jpegImage();
        int contact = 0;
        int account = 0;
        if (cloudType == 1) {
            account = m_googleAccount;
            const QString rn = m_fx.fake->addGooglePerson(kGoogleMail, QJsonObject{});
            QVERIFY(m_fx.fake->setGooglePhoto(kGoogleMail, rn, photo));
            // Taken from the fake's own record of the person, so it is an address under which the
            // fake really serves this photo.
            QString url = m_fx.fake->googlePerson(kGoogleMail, rn)
                              .value("photos").toArray().first().toObject().value("url").toString();
            if (setup == "missing")
                url = m_fx.fake->baseUrl(FakeCloud::GooglePhotos) + "contact/none/none/1";
            else if (setup == "empty")
                url = "";
            else if (setup == "file")
                url = "file://" + m_fx.env->root() + "/secret.png";
            contact = m_fx.insertContact(account, rn, url, markBefore, deleted);
        } else {
            account = m_graphAccount;
            const QString id = m_fx.fake->addGraphContact(kGraphMail, QJsonObject{{"givenName", "Eve"}});
            if (setup != "missing")
                QVERIFY(m_fx.fake->setGraphPhoto(kGraphMail, id, photo, "image/jpeg"));
            contact = m_fx.insertContact(account, id, QString(), markBefore, deleted);
        }
        // The file is there before the run, so finding none afterwards shows that the downloader
        // removed it.
        if (setup == "empty") {
            QFile cached(m_fx.photoPath(contact));
            QVERIFY(cached.open(QIODevice::WriteOnly) && cached.write(photo) == photo.size());
        }
        // The faults are armed for one request only. A folder at the photo's path makes saving
        // fail after a good answer, and isFile() below does not mistake that folder for a stored
        // photo.
        if (setup == "html")
            m_fx.fake->faultNext(service, 1, FakeCloud::BodyFault::NotJson);
        else if (setup == "500")
            m_fx.fake->failNext(service, 1, 500);
        else if (setup == "unwritable")
            QVERIFY(QDir().mkpath(m_fx.photoPath(contact)));
        // The downloader from init() is replaced by one with the test's own time-out. This must
        // happen before the spies are made, since they attach to the object m_downloader points to
        // at that moment.
        if (setup == "hang") {
            PhotoTiming timing = testtiming::photos();
            timing.transferTimeout = testtiming::kWaitedOut;
            delete m_downloader;
            m_downloader = newDownloader(timing);
            m_fx.fake->setHang(service, true);
        }

        QSignalSpy finished(m_downloader, &AvatarDownloader::finished);
        QSignalSpy progress(m_downloader, &AvatarDownloader::progress);
        // Only Graph gets a token. Google photo addresses are fetched without one, and the check
        // of the authorization header below makes sure that none is sent to the photo host.
        m_downloader->startDownload(account, cloudType == 7 ? m_graph.accessToken : QString(), cloudType);
        waitUntil([&] { return finished.count() == 1; }, std::chrono::milliseconds(60000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(!m_downloader->isRunning());

        const auto requests = m_fx.fake->requests(service);
        QCOMPARE(requests.size(), requested ? 1 : 0);
        // A refused file address is reported as progress without a request. Contacts that were not
        // selected, and the one with an empty address, add no step.
        QCOMPARE(progress.count(), requested ? 1 : (setup == "file" ? 1 : 0));
        if (requested) {
            const QString auth = requests.first().headers.value("authorization");
            QCOMPARE(auth, cloudType == 7 ? "Bearer " + m_graph.accessToken : QString());
        }
        QCOMPARE(QFileInfo(m_fx.photoPath(contact)).isFile(), stored);
        if (stored)
            QCOMPARE(readFile(m_fx.photoPath(contact)), photo);
        QCOMPARE(mark(contact), markAfter);
    }

    // Four pool threads at most: with the photo host hanging, four requests
    // wait at the fake and the fifth is not sent.
    void atMostFourAtOnce()
    {
        QList<int> contacts;
        // Ten contacts with the letters 'A' to 'J' have ten different addresses, so requests
        // cannot be merged because they are equal.
        for (int i = 0; i < 10; ++i)
            contacts << m_fx.insertContact(m_googleAccount, QString("people/c%1").arg(i), m_fx.defaultPhotoUrl('A' + i));
        // The quiet check covers only the time of the hang. The sampler also watches the rest of
        // the run, when finished threads take up new contacts and a fifth request could slip in.
        // It fires only while the event loop runs.
        int most = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&]() { most = qMax(most, m_fx.inFlight(FakeCloud::GooglePhotos)); });
        sampler.start(2);

        m_fx.fake->setHang(FakeCloud::GooglePhotos, true);
        QSignalSpy finished(m_downloader, &AvatarDownloader::finished);
        m_downloader->startDownload(m_googleAccount, QString(), 1);
        waitUntil([&] { return m_fx.inFlight(FakeCloud::GooglePhotos) == 4; }, std::chrono::milliseconds(60000));
        QCOMPARE(m_fx.inFlight(FakeCloud::GooglePhotos), 4);
        // The run is held up on purpose, so only a quiet period can show a fifth.
        QVERIFY(quiet::exactly([this] { return m_fx.fake->requests(FakeCloud::GooglePhotos).size(); }, 4));

        // Frees the four waiting requests; the six contacts still queued then follow, which makes
        // ten in all.
        m_fx.fake->setHang(FakeCloud::GooglePhotos, false);
        waitUntil([&] { return finished.count() == 1; }, std::chrono::milliseconds(60000));
        QCOMPARE(finished.count(), 1);
        sampler.stop();
        QVERIFY2(most <= 4, qPrintable(QString("%1 requests at once").arg(most)));
        QCOMPARE(m_fx.fake->requests(FakeCloud::GooglePhotos).size(), 10);
        for (int id : contacts) {
            QCOMPARE(mark(id), 0);
            QVERIFY(QFile::exists(m_fx.photoPath(id)));
        }
    }

    // A start during a run is dropped, even for another account.
    void startDuringRunIsDropped()
    {
        const int google = m_fx.insertContact(m_googleAccount, "people/c1", m_fx.defaultPhotoUrl());
        const QString id = m_fx.fake->addGraphContact(kGraphMail, QJsonObject{{"givenName", "Fay"}});
        QVERIFY(m_fx.fake->setGraphPhoto(kGraphMail, id, jpegImage(), "image/jpeg"));
        const int graph = m_fx.insertContact(m_graphAccount, id, QString());

        m_fx.fake->setHang(FakeCloud::GooglePhotos, true);
        QSignalSpy finished(m_downloader, &AvatarDownloader::finished);
        m_downloader->startDownload(m_googleAccount, QString(), 1);
        // The second start has to fall within the first run. With the photo host hanging and its
        // request in flight, the first run cannot have ended yet.
        waitUntil([&] { return m_fx.inFlight(FakeCloud::GooglePhotos) == 1; }, std::chrono::milliseconds(60000));
        QCOMPARE(m_fx.inFlight(FakeCloud::GooglePhotos), 1);
        m_downloader->startDownload(m_graphAccount, m_graph.accessToken, 7);
        m_fx.fake->setHang(FakeCloud::GooglePhotos, false);
        // One finished signal, no Graph request and an unchanged Graph mark together show that the
        // second start was not queued for later either.
        QVERIFY(completion::exactlyOne(finished));
        QCOMPARE(m_fx.fake->requests(FakeCloud::Graph).size(), 0);
        QCOMPARE(mark(google), 0);
        QCOMPARE(mark(graph), 1);
    }

    // A sync that sets a new photo address during the run keeps the mark: the
    // new photo is still to be fetched.
    void addressChangedDuringRunKeepsTheMark()
    {
        const int contact = m_fx.insertContact(m_googleAccount, "people/c1", m_fx.defaultPhotoUrl('A'));
        // Nothing changes for this contact, so its cleared mark shows that the final update did
        // run and left out only the changed one.
        const int steady = m_fx.insertContact(m_googleAccount, "people/c2", m_fx.defaultPhotoUrl('B'));
        m_fx.fake->setHang(FakeCloud::GooglePhotos, true);
        QSignalSpy finished(m_downloader, &AvatarDownloader::finished);
        m_downloader->startDownload(m_googleAccount, QString(), 1);
        // Both requests must be under way with the old addresses before the row is changed;
        // otherwise the run might pick up the new address.
        waitUntil([&] { return m_fx.inFlight(FakeCloud::GooglePhotos) == 2; }, std::chrono::milliseconds(60000));
        QCOMPARE(m_fx.inFlight(FakeCloud::GooglePhotos), 2);
        // The mark is 1 before and after this statement, so it cannot reveal the change. Only the
        // address differs from the one the run started with.
        QVERIFY(sqlExec("UPDATE Contact SET avatar_path = ?, re_download_avatar = 1 WHERE id = ?",
                        {m_fx.defaultPhotoUrl('Q'), contact}));
        m_fx.fake->setHang(FakeCloud::GooglePhotos, false);
        waitUntil([&] { return finished.count() == 1; }, std::chrono::milliseconds(60000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(mark(contact), 1);
        QCOMPARE(mark(steady), 0);
    }

    void finalUpdate_data()
    {
        QTest::addColumn<int>("contacts");
        QTest::addColumn<bool>("failLast");
        QTest::addColumn<QList<int>>("chunks");
        // 1001 is the smallest number that gives two full chunks and a third: 500 + 500 + 1. In
        // the next row 501 gives 500 + 1, so the second chunk holds just the row that is refused.
        QTest::newRow("1001 ids in three chunks") << 1001 << false << QList<int>{500, 500, 1};
        QTest::newRow("failing second chunk rolls back the first") << 501 << true << QList<int>{500, 1};
    }

    // The done ids are cleared in chunks of 500 inside one transaction; a
    // failing chunk takes the whole update back.
    void finalUpdate()
    {
        QFETCH(int, contacts);
        QFETCH(bool, failLast);
        QFETCH(QList<int>, chunks);
        // One transaction around the inserts avoids a commit per contact.
        QVERIFY(sqlExec("BEGIN"));
        for (int i = 0; i < contacts; ++i)
            m_fx.insertContact(m_googleAccount, QString("people/c%1").arg(i), m_fx.defaultPhotoUrl('A' + i % 26));
        QVERIFY(sqlExec("COMMIT"));
        if (failLast) {
            // Refuses the 501st row changed, whichever contact comes last.
            QVERIFY(sqlExec("CREATE TEMP TABLE changed_rows (n INTEGER)"));
            // Each row whose mark is updated first adds a line to changed_rows. The count reaches
            // 500 within the first chunk, which passes, and 501 in the second, which is aborted.
            // Temporary objects exist on this connection only, so the trigger works because the
            // downloader uses the same one.
            QVERIFY(sqlExec("CREATE TEMP TRIGGER refuse_last BEFORE UPDATE OF re_download_avatar ON Contact BEGIN "
                            "INSERT INTO changed_rows VALUES (1); "
                            "SELECT RAISE(ABORT, 'refused') WHERE (SELECT count(*) FROM changed_rows) > 500; END"));
        }

        QSignalSpy finished(m_downloader, &AvatarDownloader::finished);
        QSignalSpy progress(m_downloader, &AvatarDownloader::progress);
        m_downloader->startDownload(m_googleAccount, QString(), 1);
        // Recording starts after startDownload() has selected the contacts, so those queries stay
        // out and the first statement seen is the BEGIN of the final update.
        std::unique_ptr<StatementLog> log(new StatementLog);
        waitUntil([&] { return finished.count() == 1; }, std::chrono::milliseconds(240000));
        QCOMPARE(finished.count(), 1);
        const QStringList statements = log->statements();
        // The trace ends here, so the statements of the checks below are not mixed into the
        // record.
        log.reset();
        if (failLast)
            QVERIFY(sqlExec("DROP TRIGGER temp.refuse_last") && sqlExec("DROP TABLE temp.changed_rows"));

        // Progress counts contacts handled, one signal for each, and the last one reports the full
        // number as both done and total. This holds in the failing row too, as the downloads
        // themselves succeed.
        QCOMPARE(progress.count(), contacts);
        QCOMPARE(progress.last().at(0).toInt(), contacts);
        QCOMPARE(progress.last().at(1).toInt(), contacts);
        QVERIFY(!statements.isEmpty());
        QCOMPARE(statements.first(), QString("BEGIN"));
        QList<int> sizes;
        // BEGIN is at position 0, the chunks follow, and the closing statement comes after them.
        // For 1001 contacts that makes 1 + 3 + 1 = 5 statements, and the size check below rules
        // out further ones.
        for (const QString& s : statements.mid(1, chunks.size()))
            sizes << boundPairs(s);
        QCOMPARE(sizes, chunks);
        QCOMPARE(statements.value(chunks.size() + 1), failLast ? QString("ROLLBACK") : QString("COMMIT"));
        QCOMPARE(statements.size(), chunks.size() + 2);
        // After the rollback all 501 marks are set again, including the 500 of the chunk that had
        // worked. The downloaded files stay in the folder in both cases.
        QCOMPARE(sqlScalar("SELECT count(*) FROM Contact WHERE re_download_avatar = 1").toInt(), failLast ? contacts : 0);
        QCOMPARE(QDir(m_fx.cacheDir()).entryList(QDir::Files).size(), contacts);
    }

    void stopWhileTheServiceHangs_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::addColumn<int>("cloudType");
        QTest::newRow("stop, google") << false << 1;
        QTest::newRow("stop, graph") << false << 7;
        QTest::newRow("destroy, google") << true << 1;
        QTest::newRow("destroy, graph") << true << 7;
    }

    // In-flight transfers are aborted and the pool threads joined; the run
    // ends without its final update and the marks stay for the next run.
    void stopWhileTheServiceHangs()
    {
        QFETCH(bool, destroy);
        QFETCH(int, cloudType);
        QList<int> contacts;
        const FakeCloud::Service service = cloudType == 1 ? FakeCloud::GooglePhotos : FakeCloud::Graph;
        for (int i = 0; i < 10; ++i) {
            if (cloudType == 1) {
                contacts << m_fx.insertContact(m_googleAccount, QString("people/c%1").arg(i), m_fx.defaultPhotoUrl());
            } else {
                const QString id = m_fx.fake->addGraphContact(kGraphMail, QJsonObject{{"givenName", "Gus"}});
                QVERIFY(m_fx.fake->setGraphPhoto(kGraphMail, id, jpegImage(), "image/jpeg"));
                contacts << m_fx.insertContact(m_graphAccount, id, QString());
            }
        }
        // Set before the start, so that no request is answered early. The pool then fills with
        // four waiting requests while six contacts stay queued, and stopping has to deal with
        // both.
        m_fx.fake->setHang(service, true);
        QSignalSpy finished(m_downloader, &AvatarDownloader::finished);
        QSignalSpy progress(m_downloader, &AvatarDownloader::progress);
        m_downloader->startDownload(cloudType == 1 ? m_googleAccount : m_graphAccount,
                                    cloudType == 1 ? QString() : m_graph.accessToken, cloudType);
        waitUntil([&] { return m_fx.inFlight(service) == 4; }, std::chrono::milliseconds(60000));
        QCOMPARE(m_fx.inFlight(service), 4);

        bool returned = false;
        {
            // The guard's block holds nothing but the blocking call, so the checks after it are
            // not timed.
            ReturnGuard guard(destroy ? "the destructor" : "stopDownload");
            if (destroy) {
                delete m_downloader;
                // cleanup() deletes this pointer again, which does nothing for null but would free
                // the object twice otherwise.
                m_downloader = nullptr;
            } else {
                m_downloader->stopDownload();
            }
            returned = true;
        }
        QVERIFY(returned);
        QVERIFY(!m_fx.env->logText().contains("did not stop in time"));

        // Late reports of the stopped run are not counted.
        QVERIFY(completion::exactly([&] { return finished.count() + progress.count(); }, 0));
        // The count is still four, so the six queued contacts were dropped and not sent after the
        // stop.
        QCOMPARE(m_fx.fake->requests(service).size(), 4);
        for (int id : contacts)
            QCOMPARE(mark(id), 1);

        // The next run starts afresh.
        m_fx.fake->setHang(service, false);
        // After stopDownload() the same object must be able to run again; after destruction a new
        // one takes over the marks left in the database.
        if (destroy)
            m_downloader = newDownloader();
        // A new spy is needed: the first one is tied to the earlier object, which no longer exists
        // in the destroy rows.
        QSignalSpy again(m_downloader, &AvatarDownloader::finished);
        m_downloader->startDownload(cloudType == 1 ? m_googleAccount : m_graphAccount,
                                    cloudType == 1 ? QString() : m_graph.accessToken, cloudType);
        waitUntil([&] { return again.count() == 1; }, std::chrono::milliseconds(60000));
        QCOMPARE(again.count(), 1);
        for (int id : contacts)
            QCOMPARE(mark(id), 0);
    }

    void nothingToDo_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("error");
        // Each row takes away one condition for a run: the database, a known cloud type, or a
        // marked contact in the chosen account. Only the first counts as an error.
        QTest::newRow("closed database") << "no-such-connection" << 1 << "Database is not open!";
        QTest::newRow("unknown cloud type") << QString::fromLatin1(QSqlDatabase::defaultConnection) << 3 << "";
        QTest::newRow("no marked contact") << QString::fromLatin1(QSqlDatabase::defaultConnection) << 7 << "";
    }

    // A run without a task ends at once with finished (after error, if any).
    void nothingToDo()
    {
        QFETCH(QString, connection);
        QFETCH(int, cloudType);
        QFETCH(QString, error);
        // This contact is marked and has a good address, so the absence of requests is due to the
        // row's condition and not to an empty table. In the last row it belongs to the other
        // account.
        m_fx.insertContact(m_googleAccount, "people/c1", m_fx.defaultPhotoUrl());
        m_downloader->setDatabase(connection);
        QSignalSpy finished(m_downloader, &AvatarDownloader::finished);
        QSignalSpy errors(m_downloader, &AvatarDownloader::error);
        m_downloader->startDownload(cloudType == 7 ? m_graphAccount : m_googleAccount, QString(), cloudType);
        // Checked without waiting, so finished has to be emitted before startDownload() returns.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(errors.count(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(errors.first().first().toString(), error);
        QVERIFY(!m_downloader->isRunning());
        QCOMPARE(m_fx.requestCount(), 0);
    }

private:
    PhotoFixture m_fx;
    // Owned by the test and deleted by hand, because some tests replace or destroy it midway.
    AvatarDownloader* m_downloader = nullptr;
    FakeCloud::AccountTokens m_google;
    FakeCloud::AccountTokens m_graph;
    int m_googleAccount = 0;
    int m_graphAccount = 0;
};

QTEST_GUILESS_MAIN(TestPhotoBulk)
#include "tst_photo_bulk.moc"
