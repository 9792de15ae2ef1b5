// A Google full pass of a large account killed (SIGKILL) at random points and
// started again. After every kill the database must be whole: the integrity
// check passes, contacts arrive in whole pages only (a page and its child rows
// are one transaction), and the sync token is stored only together with the
// complete account. The last pass, left to run, completes the account, and
// every contact seen after a kill has exactly the child rows it ends with.
//
// By default a smaller account with fixed kill points: 3000 contacts, 8 kills,
// seed 2027. ROSTELLA_CRASH_CONTACTS and ROSTELLA_CRASH_KILLS ask for a larger
// run (25000 contacts is a good size), whose kill points are random unless
// ROSTELLA_CRASH_SEED repeats a run.

#include "FakeCloud.h"
#include "FakeCloudSeed.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

namespace {

const char* const kEmail = "crash@gmail.com";
const int kPageSize = 100;  // the pass asks for pages of this size

// Child rows per contact, by cloud id: emails, phones, addresses, labels.
using ChildCounts = QHash<QString, QVector<int>>;

struct Snapshot
{
    QString integrity;
    int liveContacts = 0;
    int allContacts = 0;
    QString syncToken;
    ChildCounts children;
};

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

} // namespace

class TestSyncCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedPassesLeaveWholePages();

private:
    bool freshDatabase();
    Snapshot snapshot();
    // Starts a pass; kills it after killAfterMs unless it ends first. Returns
    // true when it was killed, false when it ended on its own (exitCode set).
    bool runPass(int killAfterMs, int* exitCode, qint64* elapsedMs);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeCloud> m_fake;
    QString m_ini;
    QString m_helper;
    int m_total = 0;
    int m_accountId = 0;
};

void TestSyncCrash::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    m_fake = std::make_unique<FakeCloud>();
    QVERIFY(m_fake->isRunning());
    m_ini = m_env->root() + "/Rostella.ini";
    QFile ini(m_ini);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(m_fake->iniFragment().toUtf8());
    ini.close();
    QVERIFY(QDir().mkpath(m_env->dataDir()));

    m_helper = QCoreApplication::applicationDirPath() + "/rostella_sync_pass_helper";
    QVERIFY2(QFile::exists(m_helper), "build the rostella_sync_pass_helper target");

    m_total = envInt("ROSTELLA_CRASH_CONTACTS", 3000);
    m_fake->addAccount(kEmail, 1);
    QCOMPARE(m_fake->addGoogleContacts(kEmail, FakeCloudSeed::generate(m_total, 2026)).size(), m_total);
    QVERIFY(freshDatabase());
}

bool TestSyncCrash::freshDatabase()
{
    QFile::remove(m_env->databasePath() + "-wal");
    QFile::remove(m_env->databasePath() + "-shm");
    if (!TestEnv::copyTemplate(m_env->databasePath()))
        return false;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "crash_setup");
        db.setDatabaseName(m_env->databasePath());
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("INSERT INTO Account (account, access_token, expiration, cloud_id, created_at) "
                      "VALUES (?, ?, 3600, 1, datetime('now', 'localtime'))");
            q.addBindValue(QString(kEmail));
            q.addBindValue(m_fake->tokens(kEmail).accessToken);
            ok = q.exec();
            m_accountId = q.lastInsertId().toInt();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("crash_setup");
    return ok;
}

Snapshot TestSyncCrash::snapshot()
{
    Snapshot s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "crash_check");
        db.setDatabaseName(m_env->databasePath());
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("PRAGMA integrity_check");
            QStringList lines;
            while (q.next())
                lines << q.value(0).toString();
            s.integrity = lines.join('\n');
            q.exec("SELECT count(*), coalesce(sum(is_deleted = 0), 0) FROM Contact");
            if (q.next()) {
                s.allContacts = q.value(0).toInt();
                s.liveContacts = q.value(1).toInt();
            }
            q.prepare("SELECT coalesce(sync_token, '') FROM Account WHERE id = ?");
            q.addBindValue(m_accountId);
            q.exec();
            if (q.next())
                s.syncToken = q.value(0).toString();
            q.exec("SELECT c.cloud_id, "
                   "(SELECT count(*) FROM Emails WHERE contact_id = c.id), "
                   "(SELECT count(*) FROM PhoneNumbers WHERE contact_id = c.id), "
                   "(SELECT count(*) FROM Addresses WHERE contact_id = c.id), "
                   "(SELECT count(*) FROM Labels WHERE contact_id = c.id) "
                   "FROM Contact c WHERE c.is_deleted = 0");
            while (q.next())
                s.children.insert(q.value(0).toString(), {q.value(1).toInt(), q.value(2).toInt(),
                                                          q.value(3).toInt(), q.value(4).toInt()});
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("crash_check");
    return s;
}

bool TestSyncCrash::runPass(int killAfterMs, int* exitCode, qint64* elapsedMs)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    helper.start(m_helper, {m_ini, QString::number(m_accountId), "1"});
    if (!helper.waitForStarted(30000)) {
        *exitCode = -1;
        return false;
    }
    helper.write((m_fake->tokens(kEmail).accessToken + "\n").toUtf8());
    helper.closeWriteChannel();
    // The fakes answer from threads of their own: blocking here is fine.
    const bool ended = helper.waitForFinished(killAfterMs < 0 ? 600000 : killAfterMs);
    *elapsedMs = timer.elapsed();
    if (ended) {
        *exitCode = helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
        return false;
    }
    helper.kill();  // SIGKILL: no handler, no clean-up
    helper.waitForFinished(30000);
    return true;
}

void TestSyncCrash::killedPassesLeaveWholePages()
{
    const bool largeRun =
        qEnvironmentVariableIsSet("ROSTELLA_CRASH_CONTACTS") || qEnvironmentVariableIsSet("ROSTELLA_CRASH_KILLS");
    const quint32 seed =
        envInt("ROSTELLA_CRASH_SEED", largeRun ? int(QRandomGenerator::global()->bounded(1, 1 << 30)) : 2027);
    qInfo("kill points from seed %u (ROSTELLA_CRASH_SEED repeats them)", seed);
    QRandomGenerator random(seed);
    const int kills = envInt("ROSTELLA_CRASH_KILLS", 8);

    // Contacts seen after kills, with their child row counts then.
    ChildCounts seen;
    // The time a whole pass takes, learnt from passes that ended before their
    // kill; until then a generous guess.
    qint64 passMs = 20000;
    int killed = 0;
    int attempts = 0;
    QStringList stored;  // contacts on disk at each kill, for the record
    while (killed < kills && attempts < kills * 4) {
        ++attempts;
        const int at = int(random.bounded(quint32(20), quint32(std::max<qint64>(40, passMs))));
        int exitCode = 0;
        qint64 elapsed = 0;
        const bool wasKilled = runPass(at, &exitCode, &elapsed);
        const Snapshot s = snapshot();
        QCOMPARE(s.integrity, QString("ok"));
        if (!s.syncToken.isEmpty()) {
            // The token is written with the last page and the trash sweep.
            QCOMPARE(s.liveContacts, m_total);
        } else {
            QVERIFY2(s.allContacts % kPageSize == 0 || s.allContacts == m_total,
                     qPrintable(QString("%1 contacts stored: a page was cut").arg(s.allContacts)));
        }
        for (auto it = s.children.cbegin(); it != s.children.cend(); ++it)
            seen.insert(it.key(), it.value());
        if (wasKilled) {
            ++killed;
            stored << QString("%1 ms: %2").arg(at).arg(s.allContacts);
        } else {
            QCOMPARE(exitCode, 0);
            passMs = elapsed;
            // The pass beat its kill: start again from an empty account.
            QVERIFY(freshDatabase());
        }
    }
    QVERIFY2(killed > 0, "no pass was killed before it ended");
    qInfo("contacts stored at each kill: %s", qPrintable(stored.join(", ")));

    int exitCode = 0;
    qint64 elapsed = 0;
    QVERIFY(!runPass(-1, &exitCode, &elapsed));
    QCOMPARE(exitCode, 0);
    const Snapshot final = snapshot();
    QCOMPARE(final.integrity, QString("ok"));
    QCOMPARE(final.liveContacts, m_total);
    QVERIFY(!final.syncToken.isEmpty());
    QCOMPARE(final.children.size(), m_total);
    int mismatched = 0;
    QString firstMismatch;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (final.children.value(it.key()) != it.value()) {
            if (mismatched++ == 0)
                firstMismatch = it.key();
        }
    }
    QVERIFY2(mismatched == 0, qPrintable(QString("%1 contacts had other child rows after a kill, first %2")
                                             .arg(mismatched)
                                             .arg(firstMismatch)));
}

QTEST_GUILESS_MAIN(TestSyncCrash)
#include "tst_sync_crash.moc"
