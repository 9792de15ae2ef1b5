// A full Google pass of a large account while the GUI thread keeps reading the
// list, searching and writing (favourites and deletions through the facade)
// as fast as its timer allows. No statement may fail and nothing may report
// a locked database; once the writes are confirmed, one more pass brings the
// changes back and the local contacts equal the service's.
//
// ROSTELLA_SOAK_CONTACTS changes the size (default 5000, 50 pages; 25000 is a
// good size for a long run).

#include "ContactSyncWorker.h"
#include "FakeCloud.h"
#include "FakeCloudAccounts.h"
#include "FakeCloudSeed.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const char* const kEmail = "soak@gmail.test";

// Qt runs the message handler on whichever thread logs, so s_faults is appended to and finally
// read only under this mutex.
QMutex s_mutex;
QStringList s_faults;
QtMessageHandler s_previousHandler = nullptr;

// Any thread's complaint about the database is a fault of the run.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The match is a case-insensitive substring, so one message holding two of these phrases is
    // recorded twice; that does no harm, because the run only asks whether the list is empty.
    static const char* const kFaults[] = {"database is locked", "Error executing query", "Query failed",
                                          "Database error"};
    for (const char* fault : kFaults) {
        if (message.contains(QLatin1String(fault), Qt::CaseInsensitive)) {
            QMutexLocker lock(&s_mutex);
            s_faults << message.left(300);
        }
    }
    // The lock is released by now, so the previous handler never runs while s_mutex is held. Debug
    // messages are searched for faults but not passed on.
    if (s_previousHandler && type != QtDebugMsg)
        s_previousHandler(type, context, message);
}

} // namespace

class TestSyncSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void passWithBusyGuiThread();

private:
    // Runs start() and returns the error code the completion signal carries as its second
    // argument, or -1000 when no completion comes within ten minutes.
    int runPass(const std::function<void()>& start);
    QString signInText() const
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"account", kEmail}}).toJson(QJsonDocument::Compact));
    }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeCloud> m_fake;
    WCloudServer* m_server = nullptr;
    int m_accountId = 0;
    // Cloud ids of the seeded contacts; the final comparison asks the service for each of them.
    QStringList m_seeded;
};

void TestSyncSoak::initTestCase()
{
    // Installed before the engine starts, so complaints from its start-up count too.
    s_previousHandler = qInstallMessageHandler(messageHandler);
    m_env = std::make_unique<TestEnv>();
    m_fake = std::make_unique<FakeCloud>();
    QVERIFY(m_fake->isRunning());
    QCOMPARE(loadIniFor(*m_fake, *m_env), QStringList());
    m_server = m_env->startEngine();
    QVERIFY(m_server);

    const FakeCloud::AccountTokens tokens = m_fake->addAccount(kEmail, 1);
    QVERIFY(sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id) "
                    "VALUES (?, ?, ?, 3600, ?, 1)",
                    {kEmail, tokens.accessToken, tokens.refreshToken,
                     QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss")}));
    m_accountId = sqlScalar("SELECT id FROM Account WHERE account = ?", {kEmail}).toInt();
    bool ok = false;
    // An unset, non-numeric, zero or negative value falls back to 5000.
    const int n = qEnvironmentVariableIntValue("ROSTELLA_SOAK_CONTACTS", &ok);
    m_seeded = m_fake->addGoogleContacts(kEmail, FakeCloudSeed::generate(ok && n > 0 ? n : 5000, 4242));
    QVERIFY(!m_seeded.isEmpty());
}

void TestSyncSoak::cleanupTestCase()
{
    // Workers must have ended before the environment and the fake service they use are destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(ContactSyncWorker::liveWorkersForTesting(), 0, 60000);
    m_server = nullptr;
    m_env.reset();
    m_fake.reset();
    ServiceConfig::reloadForTesting();
    qInstallMessageHandler(s_previousHandler);
}

int TestSyncSoak::runPass(const std::function<void()>& start)
{
    // Connected before start() runs, so the completion's arguments are recorded for the return
    // value.
    QSignalSpy done(m_server, &WCloudServer::onAddACountComplated);
    start();
    if (!done.wait(600000))
        return -1000;
    // Completion can be signalled while workers are still winding down. This gives them up to 600
    // x 100 ms, with events still processed, and then returns the result either way.
    for (int i = 0; i < 600 && ContactSyncWorker::liveWorkersForTesting() > 0; ++i)
        QTest::qWait(100);
    return done.first().at(1).toInt();
}

void TestSyncSoak::passWithBusyGuiThread()
{
    QSignalSpy passDone(m_server, &WCloudServer::onAddACountComplated);
    QSignalSpy favourites(m_server, &WCloudServer::onManageFavoritesComplated);
    QSignalSpy deletions(m_server, &WCloudServer::onDeletedContactComplated);
    // A fixed seed repeats the sequence of offsets, but which contact an offset hits still depends
    // on how far the pass has got.
    QRandomGenerator random(99);

    QStringList failed;  // statements of the GUI thread that failed
    int reads = 0, searches = 0;
    // True from an accepted write until its completion signal. The timer and both completion
    // handlers run in this object's thread, so these locals need no lock.
    bool writeInFlight = false;
    int writesAsked = 0;
    QSet<QString> favourited, deleted;  // cloud ids

    // Failures are collected rather than asserted here: a QVERIFY inside the timer's lambda would
    // only leave the lambda, and the test would go on.
    auto exec = [&](QSqlQuery& q, const char* what) {
        if (!q.exec())
            failed << QString("%1: %2").arg(what, q.lastError().text());
    };
    QTimer tick;
    tick.setInterval(3);
    connect(&tick, &QTimer::timeout, this, [&] {
        QSqlDatabase db = QSqlDatabase::database();
        // Each tick raises exactly one of the two counters, so even steps list and odd steps
        // search.
        const int step = reads + searches;
        if (step % 2 == 0) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare("SELECT id, display_name, first_name, last_name, is_favorites, avatar_path FROM Contact "
                      "WHERE account_id = ? AND is_deleted = 0 ORDER BY first_name COLLATE NOCASE LIMIT 2000");
            q.addBindValue(m_accountId);
            exec(q, "list");
            // SQLite produces rows as they are stepped, so the loop is what makes the read run to
            // its end alongside the pass's writes.
            while (q.next()) {
            }
            ++reads;
        } else {
            static const char* const terms[] = {"%ann%", "%smith%", "%@example%", "%555%"};
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare("SELECT c.id FROM Contact c WHERE c.account_id = ? AND c.is_deleted = 0 AND "
                      "(c.display_name LIKE ? OR EXISTS (SELECT 1 FROM Emails e WHERE e.contact_id = c.id AND "
                      "e.email LIKE ?) OR EXISTS (SELECT 1 FROM PhoneNumbers p WHERE p.contact_id = c.id AND "
                      "p.phone_number LIKE ?)) LIMIT 500");
            // Steps 1, 3, 5 and 7 give indexes 0, 1, 2 and 3, and step 9 starts again at 0.
            const QString term = terms[step / 2 % 4];
            q.addBindValue(m_accountId);
            q.addBindValue(term);
            q.addBindValue(term);
            q.addBindValue(term);
            exec(q, "search");
            while (q.next()) {
            }
            ++searches;
        }

        // One write at a time, to a contact the pass has stored already.
        if (writeInFlight || !passDone.isEmpty())
            return;
        QSqlQuery pick(db);
        pick.prepare("SELECT id, cloud_id FROM Contact WHERE account_id = ? AND is_deleted = 0 "
                     "ORDER BY id LIMIT 1 OFFSET ?");
        pick.addBindValue(m_accountId);
        // Offsets run from 0 to 199. Early in the pass fewer rows may be stored; an offset past
        // the end finds no row and this tick writes nothing.
        pick.addBindValue(int(random.bounded(200)));
        exec(pick, "pick");
        if (!pick.next())
            return;
        const QString id = pick.value(0).toString();
        const QString cloudId = pick.value(1).toString();
        // Ends the read before the facade is asked to write.
        pick.finish();
        // A contact gets at most one write, which keeps the two sets disjoint; the counts and the
        // favourites check at the end rely on that.
        if (favourited.contains(cloudId) || deleted.contains(cloudId))
            return;
        // Writes 0 and 1 are favourites, 2 is a deletion, 3 and 4 are favourites again, and so on.
        const bool favourite = writesAsked % 3 != 2;
        const bool asked = favourite ? m_server->manage_favorites(m_accountId, "add", id, "")
                                     : m_server->del_contact(m_accountId, id);
        if (!asked) {
            failed << QString("write refused for contact %1").arg(id);
            return;
        }
        ++writesAsked;
        writeInFlight = true;
        (favourite ? favourited : deleted).insert(cloudId);
    });
    // Any completion frees the slot, even a failed one; the error codes are checked later from the
    // spies.
    auto writeDone = [&] { writeInFlight = false; };
    connect(m_server, &WCloudServer::onManageFavoritesComplated, this, writeDone);
    connect(m_server, &WCloudServer::onDeletedContactComplated, this, writeDone);

    tick.start();
    m_server->get_all_contacts(signInText());
    // The wait spins the event loop, and the timer fires only inside it.
    QVERIFY(passDone.wait(600000));
    // No new write starts once passDone has an entry, so only the last one can be outstanding.
    QTRY_VERIFY_WITH_TIMEOUT(!writeInFlight, 60000);
    tick.stop();
    // The write handlers capture locals of this method by reference. The spies are receivers of
    // their own and stay connected.
    disconnect(m_server, nullptr, this, nullptr);
    QCOMPARE(passDone.first().at(1).toInt(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ContactSyncWorker::liveWorkersForTesting(), 0, 60000);

    qInfo("GUI thread during the pass: %d list reads, %d searches, %d writes", reads, searches, writesAsked);
    QCOMPARE(failed, QStringList());
    QVERIFY2(writesAsked > 0, "no write overlapped the pass");
    // The two signals carry their error code in different places: argument 3 here, argument 0 for
    // deletions.
    for (const QList<QVariant>& args : favourites)
        QCOMPARE(args.at(3).toInt(), 0);
    for (const QList<QVariant>& args : deletions)
        QCOMPARE(args.at(0).toInt(), 0);

    // The changes made during the pass come back with the next one.
    QCOMPARE(runPass([&] { m_server->get_modified_contacts(kEmail); }), 0);

    QSet<QString> cloudLive;
    QSet<QString> cloudStarred;
    for (const QString& rn : m_seeded) {
        const QJsonObject person = m_fake->googlePerson(kEmail, rn);
        // The service no longer has this contact, as expected for one deleted during the pass.
        if (person.isEmpty())
            continue;
        cloudLive.insert(rn);
        for (const QJsonValue& m : person.value("memberships").toArray()) {
            if (m.toObject().value("contactGroupMembership").toObject().value("contactGroupResourceName") ==
                QLatin1String("contactGroups/starred"))
                cloudStarred.insert(rn);
        }
    }
    QSet<QString> localLive, localStarred;
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT cloud_id, is_favorites FROM Contact WHERE account_id = ? AND is_deleted = 0");
        q.addBindValue(m_accountId);
        QVERIFY(q.exec());
        while (q.next()) {
            localLive.insert(q.value(0).toString());
            if (q.value(1).toInt() == 1)
                localStarred.insert(q.value(0).toString());
        }
    }
    // With 5000 seeded and 40 deleted, 4960 must remain, which shows the deletions reached the
    // service before the local copy is compared.
    QCOMPARE(cloudLive.size(), m_seeded.size() - deleted.size());
    // Sets are compared, not sizes: one contact missing and another surplus would leave the counts
    // equal. The message adds up the differences in both directions.
    QVERIFY2(localLive == cloudLive, qPrintable(QString("%1 live locally, %2 in the service, %3 differ")
                                                    .arg(localLive.size())
                                                    .arg(cloudLive.size())
                                                    .arg((localLive - cloudLive).size() +
                                                         (cloudLive - localLive).size())));
    // A subset test, so contacts starred by other means would not fail it; the next check requires
    // both sides to agree exactly.
    QVERIFY(cloudStarred.contains(favourited));
    QVERIFY2(localStarred == cloudStarred, qPrintable(QString("%1 favourites locally, %2 in the service")
                                                          .arg(localStarred.size())
                                                          .arg(cloudStarred.size())));
    {
        // Other threads may still log, so the list is read under the lock.
        QMutexLocker lock(&s_mutex);
        QCOMPARE(s_faults, QStringList());
    }
    QVERIFY(!m_env->logText().contains("database is locked"));
}

QTEST_GUILESS_MAIN(TestSyncSoak)
#include "tst_sync_soak.moc"
