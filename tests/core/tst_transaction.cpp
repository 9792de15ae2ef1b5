/*
 * Checks SqlTransaction against a real SQLite file: each test opens a connection, lets a guard
 * begin and end in a certain way, then looks at the row count and at whether a new BEGIN is
 * accepted. The tables are built so that one insert passes at once yet makes COMMIT fail. A second
 * connection to the same file plays the competing writer. Connections are registered by name, so
 * handles must be dropped before a name is removed.
 */
#include "SqlTransaction.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The write guard: whatever way a scope is left, the connection is not left
// inside a transaction and nothing uncommitted stays.
class TestTransaction : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so guard.db outlasts a single test; that is why init drops
    // the tables before creating them.
    QTemporaryDir m_dir;
    QSqlDatabase m_db;

    static bool exec(QSqlDatabase db, const QString& sql)
    {
        QSqlQuery q(db);
        return q.exec(sql);
    }

    // Gives -1 when the query fails, so a broken read cannot pass for an empty table.
    int rows()
    {
        QSqlQuery q(m_db);
        return q.exec("SELECT COUNT(*) FROM t") && q.next() ? q.value(0).toInt() : -1;
    }

    // The connection accepts a new BEGIN only when no transaction is left open.
    bool outsideTransaction()
    {
        if (!exec(m_db, "BEGIN"))
            return false;
        return exec(m_db, "ROLLBACK");
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_db = QSqlDatabase::addDatabase("QSQLITE", "guard");
        m_db.setDatabaseName(m_dir.filePath("guard.db"));
        QVERIFY(m_db.open());
        QVERIFY(exec(m_db, "PRAGMA foreign_keys = ON"));
        // The child table t goes before p, since foreign keys are already enforced at this point.
        QVERIFY(exec(m_db, "DROP TABLE IF EXISTS t"));
        QVERIFY(exec(m_db, "DROP TABLE IF EXISTS p"));
        QVERIFY(exec(m_db, "CREATE TABLE p (id INTEGER PRIMARY KEY)"));
        QVERIFY(exec(m_db, "CREATE TABLE t (id INTEGER PRIMARY KEY, p INTEGER "
                           "REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)"));
    }

    void cleanup()
    {
        m_db.close();
        // The member must let go of the connection first; Qt warns that it is still in use if
        // removeDatabase runs while a handle exists.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("guard");
    }

    void endings_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("commit") << 0 << true << 1;
        QTest::newRow("scope left without commit") << 1 << false << 0;
        QTest::newRow("explicit rollback") << 2 << false << 0;
        // A deferred constraint fails at COMMIT: the guard must roll back, not stay open.
        QTest::newRow("commit refused") << 3 << false << 0;
    }

    void endings()
    {
        QFETCH(int, ending);
        QFETCH(bool, committed);
        QFETCH(int, rowsAfter);
        bool result = false;
        {
            SqlTransaction tx(m_db);
            QVERIFY(tx.isOpen());
            // Table p is empty, so 42 has no parent and violates the key at COMMIT, while NULL is
            // exempt from the check.
            QVERIFY(exec(m_db, ending == 3 ? "INSERT INTO t (p) VALUES (42)" : "INSERT INTO t (p) VALUES (NULL)"));
            if (ending == 0 || ending == 3)
                result = tx.commit();
            else if (ending == 2)
                tx.rollback();
            // Only ending 1 is still open here; its rollback is left to the destructor at the end
            // of this block.
            QCOMPARE(tx.isOpen(), ending == 1);
            if (ending == 3)
                QVERIFY(!tx.error().isEmpty());
            if (ending != 1)
                QVERIFY(!tx.commit()); // ended once
        }
        QCOMPARE(result, committed);
        QCOMPARE(rows(), rowsAfter);
        QVERIFY(outsideTransaction());
    }

    void immediateFailsAtOnceWhenAnotherWriterHoldsTheLock()
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(m_dir.filePath("guard.db"));
        QVERIFY(other.open());
        // With no busy timeout a held lock is reported straight away instead of being waited for.
        QVERIFY(exec(other, "PRAGMA busy_timeout = 0"));
        QVERIFY(exec(m_db, "BEGIN IMMEDIATE"));
        {
            SqlTransaction tx(other, SqlTransaction::Mode::Immediate);
            QVERIFY(!tx.isOpen());
            QVERIFY(!tx.error().isEmpty());
            QVERIFY(!tx.commit());
        }
        // Frees the write lock, so the same connection that was just refused can now begin.
        QVERIFY(exec(m_db, "ROLLBACK"));
        {
            SqlTransaction tx(other, SqlTransaction::Mode::Immediate);
            QVERIFY(tx.isOpen());
            QVERIFY(exec(other, "INSERT INTO t (p) VALUES (NULL)"));
            QVERIFY(tx.commit());
        }
        // Counted through m_db, so the row is seen to have been committed by the other connection.
        QCOMPARE(rows(), 1);
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other");
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
