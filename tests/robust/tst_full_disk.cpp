// Writing onto a disk that has no space left: the log says so in words a
// user can act on, and a file already at the target stays as it was.
#include "SmallDisk.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestFullDisk : public QObject
{
    Q_OBJECT

    QString m_disk;
    SmallDisk m_small;

private slots:
    void init()
    {
        m_env.reset(new TestEnv);
        m_server = m_env->startEngine();
        QVERIFY(m_server);
        QVERIFY(sqlExec("INSERT INTO Account (id, account, cloud_id) VALUES (1, 'full@example.com', 1)"));
        QSqlQuery q(QSqlDatabase::database());
        QVERIFY(q.exec("BEGIN"));
        for (int i = 0; i < 2000; ++i) {
            q.prepare("INSERT INTO Contact (cloud_id, account_id, first_name, last_name, notes) VALUES (?, 1, 'Ann', ?, ?)");
            q.addBindValue(QString("people/c%1").arg(i));
            q.addBindValue(QString("Smith%1").arg(i));
            q.addBindValue(QString(200, QChar('a' + i % 26)));
            QVERIFY(q.exec());
        }
        QVERIFY(q.exec("COMMIT"));
        q.finish();

        // A small disk of its own, outside the per-user folder, filled up.
        m_disk = m_env->root() + "/small-disk";
        QVERIFY(QDir().mkpath(m_disk));
        const QString size = QString(QTest::currentDataTag()).contains("room again") ? "4m" : "256k";
        if (!m_small.mount(m_disk, size)) {
            m_disk.clear();
            QSKIP("a small disk cannot be mounted here");
        }
    }

    void cleanup()
    {
        // A failed XLSX export leaves one of the library's scratch files open
        // on the small disk: it goes lazily.
        QVERIFY(m_small.unmount());
        m_env.reset();
    }

    void writes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("noteChars");
        QTest::addColumn<int>("leaveBytes");
        QTest::newRow("CSV export") << "csv" << 200 << 96 * 1024;
        QTest::newRow("vCard export") << "vcf" << 200 << 96 * 1024;
        QTest::newRow("XLSX export") << "xlsx" << 200 << 96 * 1024;
        QTest::newRow("backup") << "backup" << 200 << 96 * 1024;
        // Once the unfinished file is gone the disk has room again: the
        // failed write itself tells why.
        QTest::newRow("CSV export, room again after it") << "csv" << 1500 << 1536 * 1024;
        QTest::newRow("vCard export, room again after it") << "vcf" << 1500 << 1536 * 1024;
    }

    void writes()
    {
        QFETCH(QString, what);
        QFETCH(int, noteChars);
        QFETCH(int, leaveBytes);
        const QString target = m_disk + "/contacts." + what;
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the user's older file\n");
        }
        if (noteChars != 200)
            QVERIFY(sqlExec("UPDATE Contact SET notes = replace(hex(zeroblob(?)), '00', 'n')", {noteChars}));
        // Nearly full: the write starts and runs out of space on the way.
        QVERIFY(fillDisk(m_disk, leaveBytes));
        QStringList ids;
        for (int i = 1; i <= 2000; ++i)
            ids << QString::number(i);
        const qint64 logStart = m_env->logText().size();

        bool ok = true;
        if (what == "backup")
            ok = m_server->backup_database(target);
        else
            ok = m_server->export_contacts(1, target, ids.join(','), 1, what == "csv" ? 1 : what == "vcf" ? 2 : 3);
        QVERIFY(!ok);

        const QString log = m_env->logText().mid(int(logStart));
        QVERIFY2(log.contains("no space left", Qt::CaseInsensitive), qPrintable(log));
        QVERIFY2(!log.contains("Unknown error"), qPrintable(log));
        if (what != "backup")
            QCOMPARE(m_server->exportFailureReason(), QString("There is no space left on the disk."));
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the user's older file\n"));
    }

private:
    QScopedPointer<TestEnv> m_env;
    WCloudServer* m_server = nullptr;
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_full_disk.moc"
