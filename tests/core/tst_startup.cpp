/*
 * Starts the engine on working, missing, damaged, read-only and disk-full databases and checks
 * what it returns, logs and tells the user, then covers import, backup and the page check. Each
 * test and data row gets its own TestEnv from init(), and a second start is played by
 * resetEngine() followed by a new start. Where a file must stay untouched, its hash is taken
 * before the engine sees it and again once the connections are closed. Log checks that concern one
 * run skip the text written before it, using the log's size at that moment.
 */
#include "AvatarDownloader.h"
#include "Database.h"
#include "ImmutablePath.h"
#include "SmallDisk.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
// Hashes the main file only, not its write-ahead files, and reads it whole into memory. A path
// that cannot be opened, such as a folder, gives an empty array.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Permission bits do not hold back the superuser, so a test run as root needs another way to make
// a file unwritable.
bool rootMayWriteAnything()
{
    return ::geteuid() == 0;
}

// A database file of its own, beside the engine's: with many pages, and with
// its last page overwritten when damaged (nothing but a read of every page finds that).
bool makeOtherDatabase(const QString& path, bool damaged)
{
    // The connection name comes from the file name, so damaged.db and good.db use make_damaged and
    // make_good and do not collide.
    const QString name = QStringLiteral("make_") + QFileInfo(path).baseName();
    bool ok = false;
    {
        // The inner block ends the life of the query and the database handle before
        // removeDatabase(), which must not run while either still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        // 400 rows of 300 characters are about 120,000 bytes, or some 30 pages of 4096. The small
        // table is created first and stays at the front of the file, so the last page belongs to
        // big and a write to small does not run into the damage.
        ok = db.open() && q.exec("CREATE TABLE small (x INTEGER)") && q.exec("CREATE TABLE big (v TEXT)")
             && q.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                       "INSERT INTO big SELECT printf('%.300c', 'a') FROM n");
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok || !damaged)
        return ok;
    QFile f(path);
    // ReadWrite opens without truncating. The minimum of 8 pages (32,768 bytes) makes sure the
    // last page is far from the header and the table roots; a smaller file means the setup went
    // wrong.
    if (!f.open(QIODevice::ReadWrite) || f.size() < 8 * 4096)
        return false;
    f.seek(f.size() - 4096);
    return f.write(QByteArray(4096, '\xA5')) == 4096;
}

// The connection stays registered under its name after the return, and the caller has to close and
// remove it. SQLite reads pages as it needs them, so opening succeeds on a file whose last page is
// damaged.
bool openOther(const QString& name, const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    return db.open();
}

// Writes to the undamaged table, so when this fails on the damaged file the refusal comes from the
// page check and not from the bad page itself.
bool writeOther(const QString& name)
{
    QSqlQuery q(QSqlDatabase::database(name));
    return q.exec("INSERT INTO small (x) VALUES (1)");
}

// Ways a working database can be found at start.
enum class Damage { Garbage, Truncated, PageOverwritten, LastPageOverwritten, EmptyFile, Folder, ReadOnly };
} // namespace
// Lets QtTest carry the enum in a data column and hand it back through QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Damage)

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env.reset(new TestEnv); }
    void cleanup()
    {
        // The environment goes first, then the template folder set by a test. That setting is
        // static, so it would otherwise carry over into the next test.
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
        // The downloader hangs below the server once the start has gone through. The failing
        // starts further down look for its absence in the same way.
        QVERIFY(server->findChild<AvatarDownloader*>());
        QVERIFY(QFileInfo(m_env->dataDir() + "/cache").isDir());

        // The working copy is used as it is at the next start.
        QVERIFY(sqlExec("INSERT INTO Account (account, cloud_id) VALUES ('kept@example.com', 1)"));
        m_env->resetEngine();
        // The log grows across starts, so its size now marks where the second run begins. A byte
        // count serves as a character position here, which holds while the log text is ASCII.
        const qint64 logSize = QFileInfo(m_env->logPath()).size();
        QVERIFY(m_env->startEngine());
        const QString secondRun = m_env->logText().mid(int(logSize));
        QVERIFY(secondRun.contains("Database initialized successfully."));
        QVERIFY(!secondRun.contains("Creating new database"));
        QVERIFY(!secondRun.contains("Database not found in the install directory!"));
        QCOMPARE(sqlScalar("SELECT account FROM Account").toString(), QString("kept@example.com"));
    }

    // The journal mode is stored in the database file, but busy_timeout and synchronous belong to
    // the connection and must be set at each opening. The timeout is in milliseconds, and
    // synchronous 1 is SQLite's NORMAL.
    void connectionRunsInWalMode()
    {
        QVERIFY(m_env->startEngine());
        QCOMPARE(sqlScalar("PRAGMA journal_mode").toString(), QString("wal"));
        QCOMPARE(sqlScalar("PRAGMA busy_timeout").toInt(), 5000);
        QCOMPARE(sqlScalar("PRAGMA synchronous").toInt(), 1);
    }

    // initialization() is called directly so that its false result and the half-started server can
    // both be examined.
    void noTemplateFailsWithoutWiring()
    {
        QTemporaryDir empty;
        WCloudServer::setTemplateDirForTesting(empty.path());
        m_env->resetEngine();
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QVERIFY(!server->initialization());
        QVERIFY(!server->findChild<AvatarDownloader*>());
        // SQLite can create an empty file when it opens a missing path. One left here would be
        // found by the next start and reported as damaged instead of missing.
        QVERIFY(!QFile::exists(m_env->databasePath()));
        QVERIFY(m_env->logText().contains("Database not found in the install directory!"));
        // The start-up window says so, naming the missing file.
        QVERIFY2(server->databaseProblem().contains(QDir::toNativeSeparators(empty.path() + "/Rostella.db")),
                 qPrintable(server->databaseProblem()));
    }

    // A database that cannot be used stops the start with a clear log line
    // and a text for the user naming the file, and the file stays as it was.
    // `atOnce`: found before the engine starts; else by the check of every
    // page that runs beside the start, which every write waits for.
    void unusableDatabaseIsLeftAsItIs_data()
    {
        // "told" is a piece of the text shown to the user, which tells damaged, unreadable and
        // unwritable apart.
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("not a database") << Damage::Garbage << "is damaged" << true;
        QTest::newRow("truncated") << Damage::Truncated << "is damaged" << true;
        QTest::newRow("a page overwritten") << Damage::PageOverwritten << "is damaged" << true;
        QTest::newRow("the last page overwritten") << Damage::LastPageOverwritten << "is damaged" << false;
        QTest::newRow("empty file") << Damage::EmptyFile << "is damaged" << true;
        QTest::newRow("a folder in its place") << Damage::Folder << "cannot be read" << true;
        QTest::newRow("read-only") << Damage::ReadOnly << "cannot be written" << true;
    }

    void unusableDatabaseIsLeftAsItIs()
    {
        QFETCH(Damage, damage);
        QFETCH(QString, told);
        QFETCH(bool, atOnce);
        const QString path = m_env->databasePath();
        QVERIFY(makeDamaged(damage, path));
        // Root gets past the read-only bits, so the file is made immutable instead, or the row is
        // skipped where that is impossible. The object stands outside the branch so that it lasts
        // through the start and the checks.
        ImmutablePath immutable;
        if (damage == Damage::ReadOnly && rootMayWriteAnything()) {
            if (!immutable.set(path))
                QSKIP("the superuser writes to read-only files, and this file system keeps no immutable flag");
        }
        // Taken after the damage is done: makeDamaged() may have run the engine itself, which
        // changes the file and adds lines to the log.
        const QByteArray before = fileHash(path);
        const qint64 logSize = QFileInfo(m_env->logPath()).size();

        m_env->resetEngine();
        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        // Damage on the last page alone does not stop the start: initialization() returns true and
        // the downloader exists, yet the write below is still refused. In the other rows the start
        // fails and nothing is wired.
        QCOMPARE(server->initialization(), !atOnce);
        QCOMPARE(server->findChild<AvatarDownloader*>() == nullptr, atOnce);
        // A write now is refused (the later ones wait for the page check first).
        QVERIFY(!execSqlLogged("INSERT INTO Account (account, cloud_id) VALUES ('late@example.com', 1)", {}));
        // Waits for the page check to finish and returns the text for the user. Where the start
        // had already failed, the problem found then is what comes back.
        const QString problem = server->awaitDatabaseCheck();
        const QString log = m_env->logText().mid(int(logSize));
        // Cuts out the message of a single log line: first everything before the closing sentence,
        // then what follows the last "]:", which ends a time stamp. This way the path must be
        // named in the failure itself and not just somewhere in the log.
        const QString failure = log.section("The file was left as it is.", 0, 0).section("]:", -1);
        QVERIFY2(failure.contains(QDir::toNativeSeparators(path)), qPrintable(log));
        QCOMPARE(log.contains("Database initialized successfully."), !atOnce);
        QVERIFY2(problem.contains(QDir::toNativeSeparators(path)), qPrintable(problem));
        QVERIFY2(problem.contains(told), qPrintable(problem));

        // The engine is shut down before the second hash, so a write made while its connections
        // close would be noticed too.
        m_env->resetEngine();
        QCOMPARE(fileHash(path), before);
        // The read-only row took the write permission from the folder; it is given back so that
        // the temporary files can be deleted. For the other rows this does no harm.
        QFile::setPermissions(QFileInfo(path).absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The per-user folder on a disk that has filled up since the last start.
    void fullDiskIsNamed()
    {
        const QString folder = m_env->dataDir();
        QDir().mkpath(folder);
        // The data folder becomes the mount point, so it has to exist first. Mounting may need
        // rights the test does not have, in which case it is skipped.
        SmallDisk disk;
        if (!disk.mount(folder, "1m"))
            QSKIP("a small disk cannot be mounted here");
        // The first start, with space to spare, creates the database. It is closed again before
        // hashing and filling, so the second start meets a complete file and no room for the files
        // SQLite needs beside it.
        QVERIFY(m_env->startEngine());
        m_env->resetEngine();
        const QString path = m_env->databasePath();
        const QByteArray before = fileHash(path);
        QVERIFY(fillDisk(folder));

        WCloudServer* server = WCloudServer::shareInstance(nullptr);
        QVERIFY(!server->initialization());
        QVERIFY2(server->databaseProblem().contains("no space left"), qPrintable(server->databaseProblem()));
        QVERIFY(server->databaseProblem().contains(QDir::toNativeSeparators(path)));
        // Closes the files on the small disk before the disk object goes out of scope, and before
        // the hash is compared.
        m_env->resetEngine();
        QCOMPARE(fileHash(path), before);
    }

    void usableDatabaseReportsNoProblem()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        QVERIFY(server->databaseProblem().isEmpty());
    }

    // import_database() returns true although other.db does not exist, and neither changes the
    // working database nor creates the other file.
    void importDatabaseChangesNothing()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        // With the default connection closed, no later checkpoint from it can move write-ahead
        // pages into the main file between the two hashes.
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
            // BEGIN IMMEDIATE takes the write lock at once, and the insert after it stays
            // uncommitted. The backup has to succeed beside that lock and copy only committed
            // rows, so the copy is expected to hold one contact, Ann, and not Bo.
            QVERIFY(w.exec("BEGIN IMMEDIATE"));
            QVERIFY(w.exec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES ('people/c2', 1, 'Bo')"));

            const QString backup = m_env->root() + "/backup.db";
            QVERIFY(server->backup_database(backup));
            QVERIFY(m_env->logText().contains("Database backup successful! Saved to:" + backup));
            // Ends the transaction and the statement so that the connection can close before it is
            // removed below.
            QVERIFY(w.exec("ROLLBACK"));
            w.finish();
            writer.close();
        }
        QSqlDatabase::removeDatabase("writer");

        const QString backup = m_env->root() + "/backup.db";
        {
            // The copy is opened under a name of its own, which the helpers take as their last
            // argument; the default connection stays on the working database.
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
        // NULL in the columns is not enough: SQLite can leave old values in unused parts of its
        // pages. The raw bytes are searched for the prefix that both tokens share.
        QFile f(backup);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("SENTINEL-"));
        // The working database keeps its tokens.
        QCOMPARE(sqlScalar("SELECT access_token FROM Account").toString(), QString("SENTINEL-ACCESS-0001"));
    }

    // A backup over the database in use, or over its write-ahead files, is
    // refused and leaves the database whole, whatever the path looks like.
    void backupOntoTheWorkingDatabaseIsRefused_data()
    {
        // The rows reach the same file by different spellings, so comparing path texts would let
        // some through. The journal row need not exist as a file, since the database runs in WAL
        // mode; its name alone has to be refused.
        QTest::addColumn<QString>("target"); // relative to the data folder; "@" a link to the database
        QTest::newRow("the database") << "Rostella.db";
        QTest::newRow("through ..") << "Log/../Rostella.db";
        QTest::newRow("through a link") << "@";
        QTest::newRow("write-ahead log") << "Rostella.db-wal";
        QTest::newRow("shared memory") << "Rostella.db-shm";
        QTest::newRow("rollback journal") << "Rostella.db-journal";
    }

    void backupOntoTheWorkingDatabaseIsRefused()
    {
        QFETCH(QString, target);
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        QVERIFY(sqlExec("INSERT INTO Account (account, access_token, refresh_token, cloud_id) "
                        "VALUES ('a@example.com', 'SENTINEL-ACCESS-0002', 'SENTINEL-REFRESH-0002', 1)"));
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES ('people/c1', 1, 'Ann')"));
        QString path = m_env->dataDir() + "/" + target;
        // The link lies outside the data folder and has another file name, so only following it
        // shows where it leads.
        if (target == "@") {
            path = m_env->root() + "/link.db";
            QVERIFY(QFile::link(m_env->databasePath(), path));
        }

        QVERIFY(!server->backup_database(path));
        QVERIFY(m_env->logText().contains("is the working database or one of its files"));
        // Three signs that nothing was written: the pages are sound, the token is still there (a
        // backup holds none, so one written over the original would have lost it), and the contact
        // remains.
        QCOMPARE(sqlScalar("PRAGMA quick_check").toString(), QString("ok"));
        QCOMPARE(sqlScalar("SELECT access_token FROM Account").toString(), QString("SENTINEL-ACCESS-0002"));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact").toInt(), 1);
        // The next start finds it whole too.
        m_env->resetEngine();
        QVERIFY(m_env->startEngine());
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact").toString(), QString("Ann"));
    }

    // The parent folder is missing, and the backup must report that with the path instead of
    // succeeding.
    void backupToUnwritablePathFails()
    {
        WCloudServer* server = m_env->startEngine();
        QVERIFY(server);
        const QString path = m_env->root() + "/missing-folder/backup.db";
        QVERIFY(!server->backup_database(path));
        QVERIFY(m_env->logText().contains("The current path is not writable:" + path));
    }

    // Each database's page check holds the writes of its own connections only:
    // a second database checked in the same process (another file opened)
    // neither lifts the first one's refusal nor is held by it.
    void pageCheckBelongsToItsDatabase()
    {
        const QString damaged = m_env->root() + "/damaged.db";
        const QString good = m_env->root() + "/good.db";
        QVERIFY(makeOtherDatabase(damaged, true));
        QVERIFY(makeOtherDatabase(good, false));
        const QByteArray before = fileHash(damaged);
        QVERIFY(openOther("damagedConn", damaged));
        QVERIFY(openOther("goodConn", good));
        // A second connection to the good file that is not given to any check, to show that only
        // connections passed to holdWrites() are held.
        QVERIFY(openOther("unheldConn", good));
        const auto damagedCheck = std::make_shared<PageCheck>(damaged);
        const auto goodCheck = std::make_shared<PageCheck>(good);
        {
            // The handles live in this block only, so no copy of either connection is left when
            // they are removed at the end.
            QSqlDatabase d = QSqlDatabase::database("damagedConn");
            damagedCheck->holdWrites(d);
            QSqlDatabase g = QSqlDatabase::database("goodConn");
            goodCheck->holdWrites(g);
        }
        // The good check is awaited first. If its result were shared by the whole process, the
        // write on damagedConn below would now get through.
        QCOMPARE(int(goodCheck->await().state), int(DatabaseCheck::Usable));
        QVERIFY(writeOther("goodConn"));
        QVERIFY(writeOther("unheldConn"));
        // This write comes before the damaged check is awaited, and it must be refused all the
        // same.
        QVERIFY(!writeOther("damagedConn"));
        QCOMPARE(int(damagedCheck->await().state), int(DatabaseCheck::Damaged));
        // Closed before the last hash, so nothing of these connections can still be written to the
        // files.
        for (const char* name : {"damagedConn", "goodConn", "unheldConn"}) {
            QSqlDatabase::database(name).close();
            QSqlDatabase::removeDatabase(name);
        }
        QCOMPARE(fileHash(damaged), before);
    }

private:
    // A working database at path with the given damage; the engine is not running.
    bool makeDamaged(Damage damage, const QString& path)
    {
        if (damage == Damage::Folder) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            return QDir().mkpath(path);
        }
        // Neither file needs a real database behind it. The empty one is just created; the other
        // gets 4096 times 10 bytes, 40,960 in all, so it is refused for its content and not for
        // being short.
        if (damage == Damage::Garbage || damage == Damage::EmptyFile) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            if (damage == Damage::Garbage) {
                for (int i = 0; i < 4096; ++i)
                    f.write("\x13\x37garbage!", 10);
            }
            return true;
        }
        // A real database with enough contacts to span many pages, all in the
        // main file.
        if (!m_env->startEngine())
            return false;
        QSqlQuery q(QSqlDatabase::database());
        // One transaction for all the inserts, which spares 2000 separate commits.
        if (!q.exec("BEGIN"))
            return false;
        // 2000 notes of 300 characters are about 600,000 bytes, well over 100 pages of 4096, so
        // there is plenty to cut or overwrite. The letter changes with i, from a to z and round
        // again.
        for (int i = 0; i < 2000; ++i) {
            q.prepare("INSERT INTO Contact (cloud_id, account_id, first_name, notes) VALUES (?, 1, 'Ann', ?)");
            q.addBindValue(QString("people/c%1").arg(i));
            q.addBindValue(QString(300, QChar('a' + i % 26)));
            if (!q.exec())
                return false;
        }
        // Moves the write-ahead log into the main file and empties it. Pages left in the log would
        // be read in place of those in the main file and could hide the damage.
        if (!q.exec("COMMIT") || !q.exec("PRAGMA wal_checkpoint(TRUNCATE)"))
            return false;
        // The statement has to be finished and the engine stopped before the file is changed from
        // outside, or an open connection could write over the damage.
        q.finish();
        m_env->resetEngine();
        QFile f(path);
        switch (damage) {
        // Half the pages are gone while the header, at the start of the file, still describes the
        // full size.
        case Damage::Truncated:
            return f.resize(f.size() / 2);
        case Damage::PageOverwritten: {
            // Every page but the first: the header stays readable, the tree does not.
            if (!f.open(QIODevice::ReadWrite))
                return false;
            const qint64 pageSize = 4096;
            // Steps by three pages from the second one: offsets 4096, 16384, 28672 and so on. The
            // 64 bytes at the start of a page cover its b-tree header, so the page can no longer
            // be read as part of a tree.
            for (qint64 at = pageSize; at < f.size(); at += 3 * pageSize) {
                f.seek(at);
                f.write(QByteArray(64, '\xA5'));
            }
            return true;
        }
        case Damage::LastPageOverwritten: {
            // A contacts page, which nothing at start reads.
            if (!f.open(QIODevice::ReadWrite) || f.size() < 8 * 4096)
                return false;
            // The start still succeeds with this damage, so it is the case that needs the check of
            // every page.
            f.seek(f.size() - 4096);
            return f.write(QByteArray(4096, '\xA5')) == 4096;
        }
        // The folder loses its write permission as well, since SQLite creates its write-ahead
        // files beside the database.
        case Damage::ReadOnly:
            return QFile::setPermissions(path, QFileDevice::ReadOwner)
                   && QFile::setPermissions(QFileInfo(path).absolutePath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The remaining kinds have returned above, before the engine was started.
        default:
            return false;
        }
    }

    // Empty between tests: init() fills it and cleanup() clears it, so no test sees the files of
    // another.
    QScopedPointer<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
