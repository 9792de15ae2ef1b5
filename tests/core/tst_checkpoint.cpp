#include "Database.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// When the write-ahead log is copied into the database: at SQLite's 1,000
// pages, and at 10,000 while a long writer runs, whichever connection commits.
class TestCheckpoint : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    QSqlDatabase m_writer, m_other;

    QSqlDatabase open(const QString& name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(m_path);
        if (!db.open() || !applyConnectionPragmas(db))
            return QSqlDatabase();
        return db;
    }

    static bool exec(QSqlDatabase db, const QString& sql)
    {
        QSqlQuery q(db);
        return q.exec(sql);
    }

    // One commit of about 1,100 pages: more than the usual limit, less than the long one.
    bool writeManyPages() { return exec(m_writer, "INSERT INTO t (b) SELECT zeroblob(4000) FROM n"); }
    bool writeOneRow() { return exec(m_other, "INSERT INTO t (b) VALUES (1)"); }
    // The database file changes only when the log is copied into it.
    qint64 databaseSize() const { return QFileInfo(m_path).size(); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
        m_writer = open("writer");
        QVERIFY(m_writer.isOpen());
        QVERIFY(exec(m_writer, "CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)"));
        QVERIFY(exec(m_writer, "CREATE TABLE n (i INTEGER PRIMARY KEY)"));
        QVERIFY(exec(m_writer, "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1100) "
                               "INSERT INTO n SELECT i FROM c"));
        QVERIFY(exec(m_writer, "PRAGMA wal_checkpoint(TRUNCATE)"));
        m_other = open("other");
        QVERIFY(m_other.isOpen());
    }

    void cleanup()
    {
        for (QSqlDatabase* db : {&m_writer, &m_other}) {
            const QString name = db->connectionName();
            db->close();
            *db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }

    void usualLimit()
    {
        const qint64 before = databaseSize();
        QVERIFY(writeManyPages());
        QVERIFY(databaseSize() > before);
    }

    void longWriterWidensTheLimitOfEveryConnection()
    {
        std::optional<LongWrites> longWrites;
        longWrites.emplace();
        const qint64 before = databaseSize();
        QVERIFY(writeManyPages());
        QCOMPARE(databaseSize(), before);
        // Another connection's commit leaves the log to grow too.
        QVERIFY(writeOneRow());
        QCOMPARE(databaseSize(), before);

        // Once the writer has ended, the next commit copies the log.
        longWrites.reset();
        QVERIFY(writeOneRow());
        QVERIFY(databaseSize() > before);
    }

    void checkpointLogEmptiesTheLog()
    {
        const LongWrites longWrites;
        QVERIFY(writeManyPages());
        const qint64 before = databaseSize();
        checkpointLog(m_writer);
        QVERIFY(databaseSize() > before);
        QCOMPARE(QFileInfo(m_path + "-wal").size(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestCheckpoint)
#include "tst_checkpoint.moc"
