/*
 * Runs SQL straight against a copy of the template database, without starting the engine, to pin
 * what the schema must provide: upsert keys, removal of child rows, ids that are not reused,
 * indexes, statistics and column names. init() opens the copy as the default connection, which the
 * SQL helpers and plain QSqlQuery objects then use, and cleanup() drops it again. Since QtTest
 * calls both around each test function and each data row, a test may count rows and name ids as if
 * nothing had run before it.
 */
#include "TestEnv.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The template database: constraints, trigger and indexes the statements rely on.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    // The path is the same each time, so the tests depend on the copy replacing what the previous
    // one left: expectations such as COUNT(*) = 1 or a contact with id 1 hold only from an empty
    // start.
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.path() + "/schema.db";
        QVERIFY(TestEnv::copyTemplate(path));
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
        db.setDatabaseName(path);
        QVERIFY(db.open());
    }

    // The handle from database() is a temporary that is gone at the end of its statement, so no
    // copy of the connection is alive when it is removed. Removing it frees the default name for
    // the next init().
    void cleanup()
    {
        QSqlDatabase::database().close();
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    }

    // The upsert must update the row in place. A replace would delete and insert, giving the
    // contact a new id and cutting it off from child rows that point at the old one. created_at
    // stays because the DO UPDATE list leaves it out.
    void contactUpsertKeepsIdAndCreatedAt()
    {
        // "excluded" is the row the INSERT tried to add. ON CONFLICT(cloud_id) needs a unique
        // constraint or index on exactly that column; without one SQLite refuses the whole
        // statement, even for a first insert.
        const QString upsert =
            "INSERT INTO Contact (cloud_id, account_id, first_name, created_at, updated_at, re_download_avatar) "
            "VALUES (?, 1, ?, ?, ?, 1) ON CONFLICT(cloud_id) DO UPDATE SET first_name = excluded.first_name, "
            "updated_at = excluded.updated_at, re_download_avatar = 0";
        QVERIFY(sqlExec(upsert, {"people/1", "Ann", "2020-01-01 00:00:00", "2020-01-01 00:00:00"}));
        const int id = sqlScalar("SELECT id FROM Contact WHERE cloud_id = 'people/1'").toInt();
        QVERIFY(sqlExec(upsert, {"people/1", "Anna", "2024-05-05 00:00:00", "2024-05-05 00:00:00"}));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact").toInt(), 1);
        QCOMPARE(sqlScalar("SELECT id FROM Contact WHERE cloud_id = 'people/1'").toInt(), id);
        QCOMPARE(sqlScalar("SELECT created_at FROM Contact").toString(), QString("2020-01-01 00:00:00"));
        QCOMPARE(sqlScalar("SELECT updated_at FROM Contact").toString(), QString("2024-05-05 00:00:00"));
        QCOMPARE(sqlScalar("SELECT first_name FROM Contact").toString(), QString("Anna"));
    }

    // The second row names another account and is still refused, so cloud_id is unique across the
    // table and not per account.
    void plainDuplicateCloudIdIsRefused()
    {
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id) VALUES ('x', 1)"));
        QSqlQuery q;
        QVERIFY(!q.exec("INSERT INTO Contact (cloud_id, account_id) VALUES ('x', 2)"));
    }

    // The same in-place update for groups, keyed on api_group_id: name, etag and member_count take
    // the new values while the id stays.
    void groupUpsertOnApiGroupId()
    {
        const QString upsert = "INSERT INTO Groups (api_group_id, account_id, name, etag, member_count) "
                               "VALUES (?, ?, ?, ?, ?) ON CONFLICT(api_group_id) DO UPDATE SET "
                               "account_id = excluded.account_id, name = excluded.name, etag = excluded.etag, "
                               "member_count = excluded.member_count, updated_at = CURRENT_TIMESTAMP";
        QVERIFY(sqlExec(upsert, {"contactGroups/abc", 1, "Friends", "e1", 2}));
        const int id = sqlScalar("SELECT id FROM Groups").toInt();
        QVERIFY(sqlExec(upsert, {"contactGroups/abc", 1, "Family", "e2", 5}));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Groups").toInt(), 1);
        QCOMPARE(sqlScalar("SELECT id FROM Groups").toInt(), id);
        QCOMPARE(sqlScalar("SELECT name || '/' || etag || '/' || member_count FROM Groups").toString(),
                 QString("Family/e2/5"));
    }

    // Contacts a and b get ids 1 and 2, and each child table two rows for the first and one for
    // the second. Purging contact 1 must leave counts of 0 and 1, which shows that the removal
    // reaches every child table and takes only the purged contact's rows.
    void purgeRemovesChildRowsAndIdsAreNotReused()
    {
        const QStringList children = {"Emails", "PhoneNumbers", "Addresses", "Labels",
                                      "IgnoredContacts", "ChangeLog", "SyncStatus"};
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id) VALUES ('a', 1), ('b', 1)"));
        for (const QString& t : children)
            QVERIFY(sqlExec(QString("INSERT INTO %1 (contact_id) VALUES (1), (1), (2)").arg(t)));
        // A trashed contact keeps its rows until purged.
        QVERIFY(sqlExec("UPDATE Contact SET is_deleted = 1 WHERE id = 1"));
        // Setting is_deleted is an UPDATE and must not set off the removal, or a contact restored
        // from the trash would come back without its addresses and numbers.
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Emails WHERE contact_id = 1").toInt(), 2);

        QVERIFY(sqlExec("DELETE FROM Contact WHERE is_deleted = 1"));
        for (const QString& t : children) {
            QCOMPARE(sqlScalar(QString("SELECT COUNT(*) FROM %1 WHERE contact_id = 1").arg(t)).toInt(), 0);
            QCOMPARE(sqlScalar(QString("SELECT COUNT(*) FROM %1 WHERE contact_id = 2").arg(t)).toInt(), 1);
        }
        // The table is empty now, and an ordinary SQLite rowid would start at 1 again. Getting 3
        // shows that used ids are remembered, so anything still holding an old id cannot end up
        // pointing at a new contact. Account is held to the same rule below, with 2 after a
        // deleted 1.
        QVERIFY(sqlExec("DELETE FROM Contact"));
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id) VALUES ('c', 1)"));
        QCOMPARE(sqlScalar("SELECT id FROM Contact").toInt(), 3);

        QVERIFY(sqlExec("INSERT INTO Account (account) VALUES ('x@example.com')"));
        QVERIFY(sqlExec("DELETE FROM Account"));
        QVERIFY(sqlExec("INSERT INTO Account (account) VALUES ('y@example.com')"));
        QCOMPARE(sqlScalar("SELECT id FROM Account").toInt(), 2);
    }

    void childDeletesUseAnIndex_data()
    {
        QTest::addColumn<QString>("table");
        for (const char* t : {"Emails", "PhoneNumbers", "Addresses", "Labels", "IgnoredContacts", "ChangeLog",
                              "SyncStatus"})
            QTest::newRow(t) << QString(t);
    }

    // Purging a contact deletes its rows by contact_id in each child table; without an index every
    // such delete would read the whole table. EXPLAIN QUERY PLAN only describes the statement, so
    // nothing is deleted here.
    void childDeletesUseAnIndex()
    {
        QFETCH(QString, table);
        QSqlQuery q;
        QVERIFY(q.prepare(QString("EXPLAIN QUERY PLAN DELETE FROM %1 WHERE contact_id = ?").arg(table)));
        q.addBindValue(1);
        QVERIFY(q.exec());
        // Column 3 of each plan row is the readable detail text. It is gathered in full so that a
        // failure shows the plan SQLite chose.
        QString plan;
        while (q.next())
            plan += q.value(3).toString() + "\n";
        QVERIFY2(plan.contains("USING INDEX") || plan.contains("USING COVERING INDEX"), qPrintable(plan));
    }

    // The planner reads sqlite_stat1 when it chooses between indexes. The template carries those
    // figures while its Contact and Setting tables hold no rows.
    void templateShipsPlannerStatistics()
    {
        QVERIFY(sqlScalar("SELECT COUNT(*) FROM sqlite_stat1 WHERE idx = 'idx_emails_contact'").toInt() == 1);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact").toInt(), 0);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Setting").toInt(), 0);
    }

    // The lists name the columns that must be there. Presence alone is tested: an additional
    // column, or a changed type, does not fail a row.
    void everyColumnExists_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("Contact") << "Contact"
                                 << QStringList{"id", "cloud_id", "account_id", "etag", "first_name", "last_name",
                                                "middle_name", "display_name", "nickname", "prefix", "suffix",
                                                "organization", "job_title", "birthday", "notes", "home_url",
                                                "avatar_path", "re_download_avatar", "is_favorites", "is_deleted",
                                                "created_at", "updated_at"};
        QTest::newRow("Emails") << "Emails" << QStringList{"id", "contact_id", "email", "type", "is_primary"};
        QTest::newRow("PhoneNumbers") << "PhoneNumbers"
                                      << QStringList{"id", "contact_id", "phone_number", "type", "is_primary"};
        QTest::newRow("Addresses") << "Addresses"
                                   << QStringList{"id", "contact_id", "street", "city", "state", "postal_code",
                                                  "country", "type"};
        QTest::newRow("Labels") << "Labels" << QStringList{"id", "contact_id", "label_name", "source"};
        QTest::newRow("Groups") << "Groups"
                                << QStringList{"id", "api_group_id", "account_id", "name", "etag", "member_count",
                                               "updated_at"};
        QTest::newRow("IgnoredContacts") << "IgnoredContacts" << QStringList{"contact_id", "query_type"};
        QTest::newRow("Account") << "Account"
                                 << QStringList{"id", "account", "access_token", "refresh_token", "expiration",
                                                "created_at", "picture", "name", "family_name", "given_name",
                                                "cloud_id", "sync_token", "group_sync_token"};
        QTest::newRow("Setting") << "Setting" << QStringList{"item", "value"};
        QTest::newRow("ChangeLog") << "ChangeLog" << QStringList{"contact_id"};
        QTest::newRow("SyncStatus") << "SyncStatus" << QStringList{"contact_id"};
    }

    void everyColumnExists()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        for (const QString& c : columns)
            QVERIFY2(sqlScalar(QString("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE name = ?").arg(table), {c})
                             .toInt()
                         == 1,
                     qPrintable(table + "." + c));
    }

private:
    // Belongs to the test object, so the folder outlasts the single tests and is removed once at
    // the end.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
