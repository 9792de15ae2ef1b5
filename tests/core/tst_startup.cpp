#include "AvatarDownloader.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env.reset(new TestEnv); }
    void cleanup()
    {
        m_env.reset();
        WCloudServer::setTemplateDirForTesting(QString());
    }

    void firstStartCopiesTemplateSecondDoesNot()
    {
        QVERIFY(!QFile::exists(m_env->databasePath()));
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        QVERIFY(QFile::exists(m_env->databasePath()));
        const auto perms = QFile::permissions(m_env->databasePath());
        QVERIFY(perms & QFileDevice::ReadOwner);
        QVERIFY(perms & QFileDevice::WriteOwner);
        QVERIFY(!(perms & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup)));
        QVERIFY(m_env->logText().contains("Database not found in writable directory. Creating new database."));
        QVERIFY(m_env->logText().contains("Database initialized successfully."));
        QVERIFY(server->findChild<AvatarDownloader*>());
        QVERIFY(QFileInfo(m_env->dataDir() + "/cache").isDir());

        // The working copy is used as it is at the next start.
        QVERIFY(sqlExec("INSERT INTO Account (account, cloud_id) VALUES ('kept@example.com', 1)"));
        m_env->resetEngine();
        const qint64 logSize = QFileInfo(m_env->logPath()).size();
        QVERIFY(m_env->startEngine());
        const QString secondRun = m_env->logText().mid(int(logSize));
        QVERIFY(secondRun.contains("Database initialized successfully."));
        QVERIFY(!secondRun.contains("Creating new database"));
        QVERIFY(!secondRun.contains("Database not found in the install directory!"));
        QCOMPARE(sqlScalar("SELECT account FROM Account").toString(), QString("kept@example.com"));
    }

    void connectionRunsInWalMode()
    {
        QVERIFY(m_env->startEngine());
        QCOMPARE(sqlScalar("PRAGMA journal_mode").toString(), QString("wal"));
        QCOMPARE(sqlScalar("PRAGMA busy_timeout").toInt(), 5000);
        QCOMPARE(sqlScalar("PRAGMA synchronous").toInt(), 1);
    }

    void noTemplateFailsWithoutWiring()
    {
        QTemporaryDir empty;
        WCloudServer::setTemplateDirForTesting(empty.path());
        m_env->resetEngine();
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QVERIFY(!server->initialization());
        QVERIFY(!server->findChild<AvatarDownloader*>());
        QVERIFY(!QFile::exists(m_env->databasePath()));
        QVERIFY(m_env->logText().contains("Database not found in the install directory!"));
    }

    void importDatabaseChangesNothing()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        QSqlDatabase::database().close();
        const QByteArray before = fileHash(m_env->databasePath());
        QVERIFY(server->import_database(m_env->root() + "/other.db"));
        QCOMPARE(fileHash(m_env->databasePath()), before);
        QVERIFY(!QFile::exists(m_env->root() + "/other.db"));
    }

    void backupIsConsistentAndHoldsNoTokens()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        QVERIFY(sqlExec("INSERT INTO Account (account, access_token, refresh_token, cloud_id) "
                        "VALUES ('a@example.com', 'SENTINEL-ACCESS-0001', 'SENTINEL-REFRESH-0001', 1)"));
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES ('people/c1', 1, 'Ann')"));

        // Another connection holds an open write transaction during the backup.
        {
            QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", "writer");
            writer.setDatabaseName(m_env->databasePath());
            QVERIFY(writer.open());
            QSqlQuery w(writer);
            QVERIFY(w.exec("PRAGMA busy_timeout=5000"));
            QVERIFY(w.exec("BEGIN IMMEDIATE"));
            QVERIFY(w.exec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES ('people/c2', 1, 'Bo')"));

            const QString backup = m_env->root() + "/backup.db";
            QVERIFY(server->backup_database(backup));
            QVERIFY(m_env->logText().contains("Database backup successful! Saved to:" + backup));
            QVERIFY(w.exec("ROLLBACK"));
            w.finish();
            writer.close();
        }
        QSqlDatabase::removeDatabase("writer");

        const QString backup = m_env->root() + "/backup.db";
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "copy");
            copy.setDatabaseName(backup);
            QVERIFY(copy.open());
            QCOMPARE(sqlScalar("PRAGMA integrity_check", {}, "copy").toString(), QString("ok"));
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact", {}, "copy").toInt(), 1);
            QCOMPARE(sqlScalar("SELECT account FROM Account", {}, "copy").toString(), QString("a@example.com"));
            QVERIFY(sqlScalar("SELECT access_token FROM Account", {}, "copy").isNull());
            QVERIFY(sqlScalar("SELECT refresh_token FROM Account", {}, "copy").isNull());
            copy.close();
        }
        QSqlDatabase::removeDatabase("copy");
        QFile f(backup);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("SENTINEL-"));
        // The working database keeps its tokens.
        QCOMPARE(sqlScalar("SELECT access_token FROM Account").toString(), QString("SENTINEL-ACCESS-0001"));
    }

    void backupToUnwritablePathFails()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        const QString path = m_env->root() + "/missing-folder/backup.db";
        QVERIFY(!server->backup_database(path));
        QVERIFY(m_env->logText().contains("The current path is not writable:" + path));
    }

private:
    QScopedPointer<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
