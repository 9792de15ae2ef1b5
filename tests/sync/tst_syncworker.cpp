#include "CannedHttpServer.h"
#include "ContactSyncWorker.h"
#include "Database.h"
#include "ServiceConfig.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <memory>

// One pass of the worker against a canned loopback answer: the ways a pass
// ends, each with exactly one signal.
class TestSyncWorker : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<CannedHttpServer> m_server;

    QJsonObject params(int cloudType, const QString& syncToken = QString()) const
    {
        return QJsonObject{{"accountId", 1},         {"accessToken", "tok-123"}, {"cloudType", cloudType},
                           {"pageToken", ""},        {"syncToken", syncToken},   {"account_email", "a@example.org"}};
    }

    struct Outcome
    {
        QList<QVariantList> completions;
    };

    Outcome run(const QJsonObject& p, int kind = 0, std::shared_ptr<PageCheck> check = {})
    {
        ContactSyncWorker worker(p, kind, nullptr, SyncTiming{std::chrono::milliseconds(2000), testtiming::kPause, testtiming::retry()});
        worker.setPageCheck(std::move(check));
        QSignalSpy done(&worker, &ContactSyncWorker::syncCompleted);
        // Set on the worker's thread once run() returned, so the spies are
        // read after their last change (as the race detector can see too).
        std::atomic<bool> ended{false};
        QObject::connect(&worker, &QThread::finished, [&ended] { ended = true; });
        worker.start();
        if (!QTest::qWaitFor([&] { return ended.load(); }, 30000))
            return {};
        worker.wait();
        QCoreApplication::processEvents();
        Outcome o;
        for (const auto& s : done)
            o.completions << s;
        return o;
    }

    QString base() const { return m_server->baseUrl(); }

    // Whether a commit of more pages than SQLite's usual checkpoint limit, on
    // a connection with the engine's settings, copies the log into the
    // database file (it grows only then).
    bool commitCopiesTheLog()
    {
        const QString path = m_env->databasePath();
        bool copied = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "limit");
            db.setDatabaseName(path);
            if (db.open() && applyConnectionPragmas(db)) {
                QSqlQuery q(db);
                const int pageSize = q.exec("PRAGMA page_size") && q.next() ? q.value(0).toInt() : 0;
                q.finish();
                if (pageSize > 0 && q.exec("CREATE TABLE Filler (b BLOB)")) {
                    const qint64 before = QFileInfo(path).size();
                    // A row a page.
                    copied = q.exec(QString("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                            "WHERE i < 1100) INSERT INTO Filler SELECT zeroblob(%1) FROM c")
                                        .arg(pageSize - 200))
                             && QFileInfo(path).size() > before;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("limit");
        return copied;
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY(QDir().mkpath(m_env->dataDir()));
        QVERIFY(TestEnv::copyTemplate(m_env->databasePath()));
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
        db.setDatabaseName(m_env->databasePath());
        QVERIFY(db.open());
        QVERIFY(sqlExec("INSERT INTO Account (id, account, cloud_id) VALUES (1, 'one@example.com', 1)"));
        m_server = std::make_unique<CannedHttpServer>();
        QVERIFY(m_server->isListening());
        ServiceConfig::reloadWithValuesForTesting({{"Services/google_people_api_base", base() + "v1/"},
                                                   {"Services/microsoft_graph_base", base() + "v1.0/"}});
    }

    void cleanup()
    {
        m_server.reset();
        QSqlDatabase::database().close();
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
        m_env.reset();
        ServiceConfig::reloadForTesting();
    }

    void endings_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("syncToken");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<int>("expectedRequests");

        QTest::newRow("google page") << 1 << 0 << "" << QByteArray("200 OK")
                                     << QByteArray("{\"connections\":[{\"resourceName\":\"people/c1\"}],"
                                                   "\"nextSyncToken\":\"s1\",\"totalItems\":1}")
                                     << 0 << 1;
        QTest::newRow("google body not JSON, retried") << 1 << 0 << "" << QByteArray("200 OK")
                                                        << QByteArray("<html>busy</html>") << 1 << 4;
        // An expired token: the pass starts again without it (here the full
        // pass is refused too, an ordinary failure, four tries).
        QTest::newRow("google 400 expired sync token: full pass") << 1 << 0 << "old" << QByteArray("400 Bad Request")
            << QByteArray("{\"error\":{\"code\":400,\"status\":\"FAILED_PRECONDITION\",\"details\":[{\"reason\":\"EXPIRED_SYNC_TOKEN\"}]}}")
            << int(QNetworkReply::ProtocolInvalidOperationError) << 5;
        QTest::newRow("google 400 for another reason: failure") << 1 << 0 << "old" << QByteArray("400 Bad Request")
            << QByteArray("{\"error\":{\"code\":400,\"status\":\"INVALID_ARGUMENT\"}}")
            << int(QNetworkReply::ProtocolInvalidOperationError) << 4;
        QTest::newRow("google 400 without a sync token: failure")
            << 1 << 0 << "" << QByteArray("400 Bad Request") << QByteArray("{\"error\":{\"code\":400}}")
            << int(QNetworkReply::ProtocolInvalidOperationError) << 4;
        QTest::newRow("graph 410 of a delta link: full pass") << 7 << 0 << "{base}v1.0/me/contacts/delta?$deltatoken=x"
            << QByteArray("410 Gone") << QByteArray("{\"error\":{\"code\":\"syncStateNotFound\"}}")
            << int(QNetworkReply::ContentGoneError) << 5;
        QTest::newRow("graph next link to another host")
            << 7 << 0 << "" << QByteArray("200 OK")
            << QByteArray("{\"value\":[{\"id\":\"g1\"}],\"@odata.nextLink\":\"http://127.0.0.2:9/v1.0/me/contacts/delta\"}")
            << 1 << 1;
        QTest::newRow("graph delta link with another scheme")
            << 7 << 0 << "" << QByteArray("200 OK")
            << QByteArray("{\"value\":[{\"id\":\"g1\"}],\"@odata.deltaLink\":\"https://127.0.0.1/v1.0/me/contacts/delta\"}")
            << 1 << 1;
        QTest::newRow("groups 500 four times") << 1 << 1 << "" << QByteArray("500 Internal Server Error")
                                               << QByteArray("{\"error\":{\"code\":500}}")
                                               << int(QNetworkReply::InternalServerError) << 4;
        QTest::newRow("unknown cloud type") << 3 << 0 << "" << QByteArray("200 OK") << QByteArray("{}") << 1 << 0;
    }

    void endings()
    {
        QFETCH(int, cloudType);
        QFETCH(int, kind);
        QFETCH(QString, syncToken);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expectedCode);
        QFETCH(int, expectedRequests);
        syncToken.replace("{base}", base());
        m_server->setResponse(status, body);
        const Outcome o = run(params(cloudType, syncToken), kind);
        QCOMPARE(o.completions.size(), 1);
        QCOMPARE(o.completions.first().at(0).toJsonObject(), params(cloudType, syncToken));
        QCOMPARE(o.completions.first().at(1).toInt(), expectedCode);
        QCOMPARE(m_server->requests().size(), expectedRequests);
        // A refused link stores nothing of its page.
        if (QByteArray(QTest::currentDataTag()).contains("link"))
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact").toInt(), 0);
        for (const QByteArray& request : m_server->requests())
            QVERIFY(request.contains("Authorization: Bearer tok-123"));
    }

    // A pass that ends early leaves none of the contacts it stored out of the
    // search index (here the service repeats its next link).
    void earlyEndLeavesNoContactPending()
    {
        m_server->setResponse("200 OK", "{\"value\":[{\"id\":\"g1\",\"givenName\":\"Ann\"}],\"@odata.nextLink\":\""
                                            + base().toUtf8() + "v1.0/me/contacts/delta?$skiptoken=a\"}");
        const Outcome o = run(params(7));
        QCOMPARE(o.completions.size(), 1);
        QCOMPARE(o.completions.first().at(1).toInt(), 1);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact").toInt(), 1);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearchPending").toInt(), 0);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearch WHERE text LIKE '%Ann%'").toInt(), 1);
    }

    // A pass that stored pages copies the log it grew into the database and
    // leaves it empty, whether it ends with its last page or early, and
    // whether its pages commit with the sync state or on their own.
    void passLeavesTheLogEmpty_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QString>("cloudId");
        QTest::newRow("last page")
            << 7
            << QByteArray("{\"value\":[{\"id\":\"g1\",\"givenName\":\"Ann\"}],"
                          "\"@odata.deltaLink\":\"{base}v1.0/me/contacts/delta?$deltatoken=d\"}")
            << 0 << "g1";
        QTest::newRow("ends early")
            << 7
            << QByteArray("{\"value\":[{\"id\":\"g1\",\"givenName\":\"Ann\"}],"
                          "\"@odata.nextLink\":\"{base}v1.0/me/contacts/delta?$skiptoken=a\"}")
            << 1 << "g1";
        // Each page committed on its own, the state with the last.
        QTest::newRow("page alone")
            << 1
            << QByteArray("{\"connections\":[{\"resourceName\":\"people/c1\",\"names\":[{\"givenName\":\"Ann\"}]}],"
                          "\"nextSyncToken\":\"s1\",\"totalItems\":1}")
            << 0 << "people/c1";
    }

    void passLeavesTheLogEmpty()
    {
        QFETCH(int, cloudType);
        QFETCH(QByteArray, body);
        QFETCH(int, expectedCode);
        QFETCH(QString, cloudId);
        m_server->setResponse("200 OK", body.replace("{base}", base().toUtf8()));
        // Another connection keeps the log open (as the program's do) once it has read through it.
        QCOMPARE(sqlScalar("PRAGMA journal_mode=WAL").toString(), QString("wal"));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account").toInt(), 1);
        const QString log = m_env->databasePath() + "-wal";
        const Outcome o = run(params(cloudType));
        QCOMPARE(o.completions.size(), 1);
        QCOMPARE(o.completions.first().at(1).toInt(), expectedCode);
        QVERIFY(QFileInfo::exists(log));
        QCOMPARE(QFileInfo(log).size(), qint64(0));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE cloud_id = ?", {cloudId}).toInt(), 1);
    }

    // The wider checkpoint limit a pass of contacts gives every connection of
    // the process ends with the pass, whether it ends or its worker is
    // destroyed while it waits for an answer.
    void passEndsItsWiderCheckpointLimit_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("pass ends") << false;
        QTest::newRow("worker destroyed mid-pass") << true;
    }

    void passEndsItsWiderCheckpointLimit()
    {
        QFETCH(bool, stopped);
        if (stopped) {
            m_server->setHang(true);
            auto worker = std::make_unique<ContactSyncWorker>(params(1), 0);
            worker->start();
            QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 1, 30000);
            worker.reset();
        } else {
            m_server->setResponse("200 OK", "{\"connections\":[{\"resourceName\":\"people/c1\"}],"
                                            "\"nextSyncToken\":\"s1\",\"totalItems\":1}");
            QCOMPARE(run(params(1)).completions.size(), 1);
        }
        QVERIFY(commitCopiesTheLog());
    }

    // A stored delta link off the configured service is never requested.
    void storedLinkElsewhereIsNotRequested()
    {
        const Outcome o = run(params(7, "http://127.0.0.1:1/v1.0/me/contacts/delta?$deltatoken=x"));
        QCOMPARE(o.completions.size(), 1);
        QCOMPARE(o.completions.first().at(1).toInt(), 1);
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The pass's writes wait for the database's page check: on a file that
    // passes it the page is stored, on one that fails it nothing is written.
    void passWaitsForThePageCheck_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("file passes") << false;
        QTest::newRow("last page damaged") << true;
    }

    void passWaitsForThePageCheck()
    {
        QFETCH(bool, damaged);
        // In the mode the engine keeps it in, with pages enough that the last
        // one holds only filler rows.
        QCOMPARE(sqlScalar("PRAGMA journal_mode=WAL").toString(), QString("wal"));
        QVERIFY(sqlExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                        "INSERT INTO Setting (item, value) SELECT 'filler' || i, printf('%.300c', 'a') FROM n"));
        QVERIFY(sqlExec("PRAGMA wal_checkpoint(TRUNCATE)"));
        QSqlDatabase::database().close();
        const QString path = m_env->databasePath();
        if (damaged) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.size() >= 8 * 4096);
            f.seek(f.size() - 4096);
            QCOMPARE(f.write(QByteArray(4096, '\xA5')), qint64(4096));
        }
        const auto hash = [&path] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                               : QByteArray();
        };
        const QByteArray before = hash();
        m_server->setResponse("200 OK", "{\"connections\":[{\"resourceName\":\"people/c1\"}],"
                                        "\"nextSyncToken\":\"s1\",\"totalItems\":1}");
        const Outcome o = run(params(1), 0, std::make_shared<PageCheck>(path));
        QCOMPARE(o.completions.size(), 1);
        QCOMPARE(o.completions.first().at(1).toInt() != 0, damaged);
        if (damaged)
            QCOMPARE(hash(), before);
        else
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact WHERE cloud_id = 'people/c1'").toInt(), 1);
    }

    // A missing database file: one failure completion, no request.
    void databaseCannotOpen()
    {
        QSqlDatabase::database().close();
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
        QVERIFY(QFile::remove(m_env->databasePath()));
        const Outcome o = run(params(1));
        QCOMPARE(o.completions.size(), 1);
        QCOMPARE(o.completions.first().at(1).toInt(), 1);
        QCOMPARE(o.completions.first().at(2).toString(), QString("Failed to open database!"));
        QCOMPARE(m_server->requests().size(), 0);
        QVERIFY(!QFile::exists(m_env->databasePath()));
    }
};

QTEST_GUILESS_MAIN(TestSyncWorker)
#include "tst_syncworker.moc"
