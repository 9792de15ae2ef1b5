/*
 * Runs the SQL that reads contacts, accounts, labels and search results against a fixture database
 * and compares the ids, columns, counts and query plans with fixed expectations. Before a test
 * function or data row runs, init() starts an engine and builds the fixture, and cleanup() drops
 * both, so tests may change or delete rows freely. Most results come straight from DbSqliteHelper;
 * others pass through ContactRows, ContactsManage, ContactsListModel or the query strategies, to
 * show that these keep the SQL's order. Writes made by a test stay pending for the search index
 * until catchUp() commits a transaction, so the search tests look at both states.
 */
#include "ReadsideFixture.h"
#include "StatementCounter.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "models/ContactsListModel.h"
#include "models/ContactsManage.h"
#include "models/DbSqliteHelper.h"
#include "models/QueryContactStrategy.h"
#include "models/ContactRows.h"
#include "models/RostEnums.h"
#include "SqlTransaction.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QtTest>

namespace {
// What every engine commit does to the search index.
void catchUp()
{
    // The transaction has no statement of its own; committing it is enough to empty
    // ContactSearchPending, which search() checks. QVERIFY returns only from this helper when it
    // fails, so the calling test is marked as failed but runs on.
    SqlTransaction transaction(QSqlDatabase::database());
    QVERIFY(transaction.commit());
}

// Keeps the order of the rows, since most callers compare order as well as content. A row without
// an id would show up as 0.
QList<int> idsOfRows(const DbSqliteHelper::Rows& rows)
{
    QList<int> ids;
    for (const QVariantMap& row : rows)
        ids << row.value("id").toInt();
    return ids;
}
} // namespace

// Qt Test runs each private slot as a test, except init(), cleanup() and the slots ending in
// _data, which supply the rows for the test of the same name. A column name there must match the
// name and type given to QFETCH.
class TestReadsideSql : public QObject
{
    Q_OBJECT

private:
    // Holds the environment of the running test only. Tests read its log text to see what a failed
    // query reported.
    QScopedPointer<TestEnv> m_env;
    DbSqliteHelper* db() { return DbSqliteHelper::instance(); }

    // The ids of a page of a search: probeLimit 0 walks the list in its
    // order, a large one sorts the index's matches.
    QList<int> pageOfSearch(int account, const QString& text, int probeLimit)
    {
        // The query is the one the program builds; only its probeLimit is replaced, to force one
        // of the two ways of reading. The page of 100 is larger than the fixture's 18 contacts, so
        // it holds the whole result.
        DbSqliteHelper::ListQuery query = DbSqliteHelper::contactsByDisplayNameQuery(account, text);
        query.probeLimit = probeLimit;
        ContactRows rows;
        QList<int> ids;
        // A failed read gives the id -1, which no expected list contains. An empty list would pass
        // for a search that rightly finds nothing.
        if (!db()->readContactRows(query, &rows, 100))
            return {-1};
        for (int i = 0; i < rows.size(); ++i)
            ids << rows.id(i);
        return ids;
    }

private slots:
    void init()
    {
        // Runs again for each data row, not once per test function. The engine has to be started
        // before the fixture is built, and a failure of either keeps the test from running.
        m_env.reset(new TestEnv);
        QVERIFY(m_env->startEngine());
        QVERIFY(ReadsideFixture::build());
    }
    // Destroys the old environment before the next init(). Without this, reset() there would
    // construct the new one while the old one was still alive.
    void cleanup() { m_env.reset(); }

    void sortOrders_data()
    {
        // The options sort the same names differently. By first name, 5 sorts as Zed and so
        // follows bob Baker, while #tag, 1abc and the accented Emile come after the plain letters.
        // By last name the signs lead instead: #tag, 1abc, adams, Baker, Young, Zed, Zorn, then
        // the nameless contact.
        QTest::addColumn<int>("sortOption");
        QTest::addColumn<QList<int>>("expected");
        // Account 3: 1 anna Zorn, 2 Bob adams, 3 1abc, 4 #tag, 5 (no first) Zed, 6 no names,
        // 7 bob Baker, 8 Emile (accented) Young.
        QTest::newRow("first name: letters, then other signs, then nameless") << 0 << QList<int>{1, 2, 7, 5, 4, 3, 8, 6};
        QTest::newRow("last name, first name standing in") << 1 << QList<int>{4, 3, 2, 7, 8, 5, 1, 6};
        QTest::newRow("company Z to A, no company last") << 2 << QList<int>{8, 6, 4, 7, 5, 1, 2, 3};
        // Options 3 and 4 have the same expectation as the unknown options below: no ORDER BY, and
        // the rows come in id order.
        QTest::newRow("home city: table order") << 3 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("work city: table order") << 4 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("recently added") << 5 << QList<int>{4, 6, 8, 2, 7, 1, 5, 3};
        // Compares first names by character code: the two empty ones (5, 6) lead, then #tag, 1abc,
        // and Bob before anna because capitals have lower codes than small letters.
        QTest::newRow("name, binary") << 6 << QList<int>{5, 6, 4, 3, 2, 1, 7, 8};
        QTest::newRow("deleted date") << 7 << QList<int>{1, 5, 7, 3, 8, 6, 4, 2};
        // Values outside 0 to 7, on either side, fall back to the unsorted list instead of failing
        // or giving no rows.
        QTest::newRow("unknown option") << 9 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("negative option") << -1 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    }

    void sortOrders()
    {
        QFETCH(int, sortOption);
        QFETCH(QList<int>, expected);
        QCOMPARE(idsOfRows(db()->getAllContactsByAccountId(3, sortOption)), expected);

        // The same order reaches the list through a re-sort of the model.
        ContactsManage source;
        ContactsListModel model(&source);
        // Attached before the first load, so it watches both the load and the re-sort. In Fatal
        // mode a breach of the item model rules, such as a wrong reset or row signal, ends the
        // program at once.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.updateContactsList(3, int(RostEnums::ContactsListMode::AllContacts));
        // The load has to come first, because the re-sort works on the list already shown. The
        // order is then checked in the source behind the model, together with the option it
        // remembers.
        model.reorderedContactsList(sortOption);
        QCOMPARE(idsOf(source), expected);
        QCOMPARE(source.sortOption(), sortOption);

        // The options that sort are 0, 1, 2, 5, 6 and 7. For example, 5 must give a clause with
        // ORDER BY, while 3, 9 and -1 must not.
        const bool ordered = sortOption >= 0 && sortOption <= 7 && sortOption != 3 && sortOption != 4;
        QCOMPARE(DbSqliteHelper::orderByClause(sortOption).contains("ORDER BY"), ordered);
    }

    void trashIsSortedToo()
    {
        // The two options give opposite orders for the same two contacts, so a trash query that
        // ignored its sort option would fail one of these lines.
        QCOMPARE(idsOfRows(db()->getDeletedContactsByAccountId(1, 7)), (QList<int>{27, 26}));
        QCOMPARE(idsOfRows(db()->getDeletedContactsByAccountId(1, 0)), (QList<int>{26, 27}));
    }

    void listRowsCarryTheirColumns_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("keys");
        // The exact set of columns is tested, so a column added to or dropped from one of the list
        // queries has to be changed here too.
        const QStringList eight{"account_id", "first_name", "id",     "is_favorites",
                                "last_name",  "middle_name", "prefix", "suffix"};
        QTest::newRow("all") << "all" << eight;
        QTest::newRow("favourites") << "favourites" << eight;
        QTest::newRow("label") << "label" << eight;
        QTest::newRow("trash: no favourite, prefix or suffix")
            << "trash" << QStringList{"account_id", "first_name", "id", "last_name", "middle_name"};
        QTest::newRow("search adds the two joined names") << "search" << (QStringList(eight) << "full_name"
                                                                                             << "full_name2");
    }

    void listRowsCarryTheirColumns()
    {
        QFETCH(QString, which);
        QFETCH(QStringList, keys);
        DbSqliteHelper::Rows rows;
        if (which == "all")
            rows = db()->getAllContactsByAccountId(1, 0);
        else if (which == "favourites")
            rows = db()->getFavoriteContactsByAccountId(1);
        else if (which == "label")
            rows = db()->getContactsByLabel(1, "contactGroups/friends", 0);
        else if (which == "trash")
            rows = db()->getDeletedContactsByAccountId(1, 0);
        else
            rows = db()->getContactsByDisplayName(1, "ann");
        // first() on an empty list is undefined, so an empty result has to stop the test here.
        QVERIFY(!rows.isEmpty());
        QStringList actual = rows.first().keys();
        // The map hands out its keys sorted, but the search row's expectation has full_name
        // appended after suffix. Sorting both sides makes the comparison one of content alone.
        keys.sort();
        actual.sort();
        QCOMPARE(actual, keys);
    }

    // The list keeps its rows compact; a row it hands out reads as the SQL
    // driver reads it: NULL a null text, an empty name an empty one,
    // text outside ASCII whole, integers as qlonglong.
    void listRowsReadAsTheDriverReadsThem_data()
    {
        QTest::addColumn<QString>("which");
        for (const char* which : {"all", "favourites", "label", "trash", "search"})
            QTest::newRow(which) << which;
    }

    void listRowsReadAsTheDriverReadsThem()
    {
        QFETCH(QString, which);
        // Puts an empty text and a NULL side by side in one contact, so a compact form that merged
        // the two would be noticed.
        QVERIFY(sqlExec("UPDATE Contact SET middle_name='', prefix=NULL, suffix='Jr.' WHERE id=21"));
        // Contact 22 is in the normal list and 26 in the trash, so the text outside ASCII reaches
        // both kinds of query.
        QVERIFY(sqlExec(QString::fromUtf8("UPDATE Contact SET first_name='Ånna', middle_name='Zoë 名',"
                                          " last_name='', prefix='' WHERE id IN (22, 26)")));
        catchUp();
        DbSqliteHelper::Rows expected;
        DbSqliteHelper::ListQuery query;
        // Each branch asks twice for the same list with the same arguments: once as finished rows,
        // which serve as the reference, and once as a query to be read into ContactRows. If the
        // arguments of a pair differ, the comparison below means nothing.
        if (which == "all") {
            expected = db()->getAllContactsByAccountId(1, 0);
            query = DbSqliteHelper::allContactsQuery(1, 0);
        } else if (which == "favourites") {
            expected = db()->getFavoriteContactsByAccountId(1);
            query = DbSqliteHelper::favoriteContactsQuery(1);
        } else if (which == "label") {
            expected = db()->getContactsByLabel(1, "contactGroups/friends", 0);
            query = DbSqliteHelper::contactsByLabelQuery(1, "contactGroups/friends", 0);
        } else if (which == "trash") {
            expected = db()->getDeletedContactsByAccountId(1, 0);
            query = DbSqliteHelper::deletedContactsQuery(1, 0);
        } else {
            expected = db()->getContactsByDisplayName(1, "a");
            query = DbSqliteHelper::contactsByDisplayNameQuery(1, "a");
        }
        QVERIFY(!expected.isEmpty());
        // Whole, and a page at a time (the second read adds to the first).
        for (const int page : {-1, 2}) {
            // A page of -1 reads the whole list at once; 2 reads it in steps, and the loop goes on
            // until as many rows are held as expected.
            ContactRows rows;
            QVERIFY(db()->readContactRows(query, &rows, page));
            while (page > 0 && rows.size() < expected.size()) {
                const int before = rows.size();
                QVERIFY(db()->readMoreContactRows(query, &rows, page));
                // Also ends the test when a read adds nothing; otherwise the loop would never
                // finish.
                QVERIFY(rows.size() > before);
            }
            QCOMPARE(rows.size(), expected.size());
            for (int i = 0; i < rows.size(); ++i) {
                const QVariantMap row = rows.record(i);
                QCOMPARE(row.keys(), expected.at(i).keys());
                for (const QString& key : row.keys()) {
                    const QVariant got = row.value(key), want = expected.at(i).value(key);
                    // Equality alone is too weak: a null text equals an empty one, and an int
                    // equals a qlonglong of the same value. Comparing the null state and the type
                    // as well tells them apart.
                    QVERIFY2(got == want && got.isNull() == want.isNull() && got.userType() == want.userType(),
                             qPrintable(QString("row %1, %2: %3 vs %4").arg(i).arg(key, got.toString(), want.toString())));
                }
                QCOMPARE(rows.id(i), expected.at(i).value("id").toInt());
            }
        }
        const QString names = QString::fromUtf8("Zoë 名");
        // Makes sure that the text outside ASCII was really among the compared rows. The label and
        // favourites lists are excused, since they need not hold contact 22 or 26.
        bool seen = false;
        for (const QVariantMap& row : expected)
            seen |= row.value("middle_name").toString() == names;
        QVERIFY(seen || which == "label" || which == "favourites");
    }

    // The account's counts are asked for again on every load of a list; kept
    // between asks, they still follow a change by the program's connection
    // and one committed by another (a sync worker's).
    void countsFollowEveryChange()
    {
        // Sets both contacts to a known state first, so that each later change moves a count by
        // exactly one.
        QVERIFY(sqlExec("UPDATE Contact SET is_favorites=0, is_deleted=0 WHERE id IN (21, 22)"));
        const DbSqliteHelper::ListCounts before = db()->contactCounts(1);
        QVERIFY(before.all >= 2);
        // Asked again with no change in between, which must give the same number as the first
        // time.
        const DbSqliteHelper::ListCounts again = db()->contactCounts(1);
        QCOMPARE(again.all, before.all);

        QVERIFY(sqlExec("UPDATE Contact SET is_favorites=1 WHERE id=21"));
        QCOMPARE(db()->contactCounts(1).favorites, before.favorites + 1);

        const QString other = "countsOther";
        {
            // The handle lives in its own block because removeDatabase() must not be called while
            // a QSqlDatabase object still refers to the connection; Qt warns and the connection
            // becomes unusable.
            QSqlDatabase second = QSqlDatabase::addDatabase("QSQLITE", other);
            second.setDatabaseName(QSqlDatabase::database().databaseName());
            QVERIFY(second.open());
            QVERIFY(sqlExec("UPDATE Contact SET is_deleted=1 WHERE id=22", {}, other));
            second.close();
        }
        QSqlDatabase::removeDatabase(other);
        const DbSqliteHelper::ListCounts after = db()->contactCounts(1);
        // Contact 22 moves from the list to the trash, so one count falls by one and the other
        // rises by one. It was no favourite, so the favourites keep just the one gained from
        // contact 21.
        QCOMPARE(after.all, before.all - 1);
        QCOMPARE(after.trash, before.trash + 1);
        QCOMPARE(after.favorites, before.favorites + 1);
        // Another account's counts are its own.
        QCOMPARE(db()->contactCounts(3).all, 8);
        // Asked after account 3, so numbers kept for one account must not be handed out for the
        // other.
        QCOMPARE(db()->contactCounts(1).all, after.all);
    }

    void favouritesIgnoreTheSortOption()
    {
        // By last name Dora Lee would come before Anna Smith.
        QList<QSharedPointer<ContactData>> contacts;
        // The last argument is the sort option, here 1 for last name. The favourites still come by
        // first name, so Anna (20) stays ahead of Dora (23).
        QueryFavoritesContacts().execute({{"accountId", 1}}, contacts, 1);
        QCOMPARE(contacts.size(), 2);
        QCOMPARE(contacts.at(0)->id(), 20);
        QCOMPARE(contacts.at(1)->id(), 23);
    }

    // Each search with the contacts' changes still pending for the search
    // index (as the fixture's own writes leave them) and with the index
    // brought up to date, as an engine commit does.
    void search_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("text");
        // The order counts as well as the content: matches come in first-name order whichever
        // field matched, and a contact matched by several fields appears once.
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<bool>("indexed");
        struct Case
        {
            const char* name;
            int account;
            QString text;
            QList<int> expected;
        };
        // Names are matched joined, in both orders. Contact 21 joins to AnnSmith and SmithAnn,
        // contact 20 to AnnaSmith and SmithAnna: annsmith is only in the first, smithann in both.
        // For annsmithann, each run of three letters (ann, nns, nsm, smi, mit, ith, tha, han)
        // occurs in one of contact 21's two names, yet the whole text in neither. The index's
        // matches therefore have to be checked against the whole text.
        const QList<Case> cases = {
            {"names, e-mail and street, each contact once", 1, "ann", {21, 20, 22, 23}},
            {"first+last", 1, "annsmith", {21}},
            {"last+first", 1, "smithann", {21, 20}},
            {"e-mail", 1, "ANNEX.example", {22}},
            {"street", 1, "annagatan", {23}},
            {"city", 1, "oslo", {23}},
            {"phone", 1, "555-01", {24}},
            {"quote matches literally", 1, "o'b", {24}},
            {"SQL text matches literally", 1, "Tables'); DROP", {25}},
            {"SQL text finds nothing", 1, "' OR '1'='1", {}},
            {"empty text lists the account", 1, "", {21, 20, 25, 22, 23, 24}},
            {"wildcards inside one field", 1, "a_n%th", {21, 20}},
            {"short text", 1, "nn", {21, 20, 22, 23}},
            {"short text, a letter outside ASCII", 3, QString::fromUtf8("\xc3\x89m"), {8}},
            {"other account", 2, "ann", {30}},
            {"trash e-mail stays hidden", 1, "trash.example", {}},
            {"every three letters found, the text nowhere", 1, "annsmithann", {}},
            {"letter case of a non-ASCII letter counts", 3, QString::fromUtf8("\xc3\xa9mile"), {}},
            {"non-ASCII letter", 3, QString::fromUtf8("\xc3\x89mil"), {8}},
        };
        // The state is part of the row's name, so a failure report tells whether the index or the
        // handling of pending changes is at fault.
        for (const bool indexed : {false, true}) {
            for (const Case& c : cases)
                QTest::addRow("%s, %s", c.name, indexed ? "index current" : "changes pending")
                    << c.account << c.text << c.expected << indexed;
        }
    }

    void search()
    {
        QFETCH(int, account);
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        QFETCH(bool, indexed);
        if (indexed)
            catchUp();
        // Proves that the row tests what its name says: pending changes must exist when the index
        // is not current, and none when it is.
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearchPending").toInt() == 0, indexed);
        QCOMPARE(idsOfRows(db()->getContactsByDisplayName(account, text)), expected);
        // Both ways of reading a page: walking the list in its order, and
        // sorting the index's matches.
        for (const int probeLimit : {0, 1 << 30})
            QCOMPARE(pageOfSearch(account, text, probeLimit), expected);
        // Texts that look like SQL must leave the table as it was. The fixture has eight contacts
        // in account 1 (20 to 27), two in account 2 (30 and 31) and eight in account 3.
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact").toInt(), 18);
    }

    // A contact changed after its search row was written is found by what it
    // holds now, not by what it held.
    void searchFollowsChangesNotYetIndexed()
    {
        // The index must hold the old values before the updates below; otherwise there would be no
        // outdated search rows to test.
        catchUp();
        sqlExec("UPDATE Contact SET first_name='Quentin' WHERE id=21");
        sqlExec("UPDATE Emails SET email='quill@example.com' WHERE contact_id=22");
        // The pending state has to come first, since catchUp() cannot be undone within the test.
        // Both passes expect the same results: the new texts find the contact and the old ones
        // find nothing.
        for (const bool indexed : {false, true}) {
            if (indexed)
                catchUp();
            QCOMPARE(idsOfRows(db()->getContactsByDisplayName(1, "annsmith")), QList<int>{});
            QCOMPARE(idsOfRows(db()->getContactsByDisplayName(1, "quentin")), QList<int>{21});
            QCOMPARE(idsOfRows(db()->getContactsByDisplayName(1, "quill@")), QList<int>{22});
            QCOMPARE(idsOfRows(db()->getContactsByDisplayName(1, "annex")), QList<int>{});
        }
        // A deleted contact must also lose its search row, which uses the contact's id as its
        // rowid.
        sqlExec("DELETE FROM Contact WHERE id=22");
        catchUp();
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM ContactSearch WHERE rowid=22").toInt(), 0);
    }

    // The search index's query is made of the text's characters, each run
    // of three quoted: a double quote or the index's own syntax in the text
    // is a character to find, and a letter outside the basic plane is one
    // character, not two halves.
    void searchTextIsCharactersOnly_data()
    {
        QTest::addColumn<QString>("lastName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("indexed");
        struct Case
        {
            const char* name;
            QString lastName;
            QString text;
            bool found;
        };
        // Holds four characters in five UTF-16 units, as the letter after Q takes two. So mid(1)
        // is that letter with zy, left(4) is Q, the letter and z, and left(3) is just Q and the
        // letter: three units but two characters, which is too short for a run of three.
        const QString script = QString::fromUtf8("Q\xf0\x9d\x92\x9czy");
        // The quote has to count as a character. The text o"h is in O"Hara, but o"hara" is not,
        // because the name has no second quote; dropping quotes from the text would wrongly find
        // it.
        const QList<Case> cases = {
            {"double quote", "O\"Hara", "o\"h", true},
            {"double quote, other letters", "O\"Hara", "e\"h", false},
            {"double quote after the text", "O\"Hara", "o\"hara\"", false},
            {"the index's operators", "x:NEAR(a*b)^+", "x:near(a*b)^+", true},
            {"a column name and a colon", "text:ann", "text:a", true},
            {"a letter outside the basic plane", script, script.mid(1), true},
            {"a letter outside the basic plane, ASCII case folded", script, script.left(4).toLower(), true},
            {"a letter outside the basic plane in a text of two letters", script, script.left(3), true},
            {"a letter outside the basic plane, the text nowhere", script, script.mid(1) + "q", false},
        };
        for (const bool indexed : {false, true}) {
            for (const Case& c : cases)
                QTest::addRow("%s, %s", c.name, indexed ? "index current" : "changes pending")
                    << c.lastName << c.text << c.found << indexed;
        }
    }

    void searchTextIsCharactersOnly()
    {
        QFETCH(QString, lastName);
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(bool, indexed);
        // The name is bound as a value, so its quotes and signs reach the table unchanged. The
        // update leaves contact 24 pending until catchUp() runs.
        QVERIFY(sqlExec("UPDATE Contact SET last_name=? WHERE id=24", {lastName}));
        if (indexed)
            catchUp();
        const QList<int> expected = found ? QList<int>{24} : QList<int>{};
        QCOMPARE(idsOfRows(db()->getContactsByDisplayName(1, text)), expected);
        for (const int probeLimit : {0, 1 << 30})
            QCOMPARE(pageOfSearch(1, text, probeLimit), expected);
    }

    // The suggestions' statements read through the indexes: a page of the
    // search walks the first-name order index and stops (no sort of every
    // match), the few-matches form takes its rows from the search index.
    void searchStatementsUseTheIndexes()
    {
        // Adds 400 contacts to account 5, so that the planner chooses between its plans on a table
        // larger than the small fixture.
        QVERIFY(ReadsideFixture::addBulkContacts(5, 400, 1000));
        // Gives SQLite's planner statistics on the enlarged tables. The plans expected below are
        // chosen with them and could differ without them.
        QVERIFY(sqlExec("ANALYZE"));
        const DbSqliteHelper::ListQuery query = DbSqliteHelper::contactsByDisplayNameQuery(5, "first1");
        // Returns SQLite's description of how it would run the statement, one step per line,
        // without reading the rows themselves. The values must fit the statement's placeholders,
        // including the two for LIMIT and OFFSET where these are appended.
        const auto plan = [&](const QString& sql, const QVariantList& values) {
            QStringList lines;
            for (const QVariantMap& row : db()->getContactMoreInfo("EXPLAIN QUERY PLAN " + sql, values))
                lines << row.value("detail").toString();
            return lines.join('\n');
        };
        // The limit of 8 and the offset of 0 go after the query's own values, in the order of the
        // placeholders added to its end.
        const QVariantList page = QVariantList(query.values) << 8 << 0;
        const QString walk = plan(query.sql(false) + " LIMIT ? OFFSET ?", page);
        QVERIFY2(walk.contains("INDEX idx_contact_first_name_order"), qPrintable(walk));
        // A temporary B-tree for ORDER BY means that all matches are collected and sorted before
        // the first row comes out, so LIMIT would save little. Without it, the rows arrive in
        // index order and reading can stop after eight.
        QVERIFY2(!walk.contains("TEMP B-TREE FOR ORDER BY"), qPrintable(walk));
        // The index's matches come from its lists (MATCH), not from a LIKE
        // that reads the index's text of every candidate.
        const QString few = plan(query.sql(true) + " LIMIT ? OFFSET ?", page);
        QVERIFY2(few.contains("SCAN ContactSearch VIRTUAL TABLE INDEX 0:M"), qPrintable(few));
        // Each match of the search index leads to its contact by primary key, so the work grows
        // with the number of matches and not with the size of the account.
        QVERIFY2(few.contains("USING INTEGER PRIMARY KEY"), qPrintable(few));
        // SQLite fills a Bloom filter by reading through a table beforehand, which would cost more
        // than looking up a few matches.
        QVERIFY2(!few.contains("BLOOM FILTER"), qPrintable(few));
        // The probe takes its limit as the second value, so even for a very common text it reads a
        // bounded number of matches.
        const QString probe = plan(query.probe, {query.probeValue, query.probeLimit});
        QVERIFY2(probe.contains("VIRTUAL TABLE INDEX 0:M"), qPrintable(probe));
        // A whole read of many matches walks the list in its order keeping
        // them, with no sort.
        const QString many = plan(query.wholeSql(false), query.values);
        QVERIFY2(many.contains("INDEX idx_contact_first_name_order"), qPrintable(many));
        QVERIFY2(many.contains("VIRTUAL TABLE INDEX 0:M"), qPrintable(many));
        QVERIFY2(!many.contains("TEMP B-TREE FOR ORDER BY"), qPrintable(many));
        // A whole read of a text too short for the index walks the list too.
        const DbSqliteHelper::ListQuery shortText = DbSqliteHelper::contactsByDisplayNameQuery(5, "t1");
        const QString whole = plan(shortText.wholeSql(), shortText.values);
        QVERIFY2(whole.contains("INDEX idx_contact_first_name_order"), qPrintable(whole));
        QVERIFY2(!whole.contains("TEMP B-TREE FOR ORDER BY"), qPrintable(whole));
        // The e-mails it compares come from their index alone.
        QVERIFY2(whole.contains("USING COVERING INDEX idx_emails_contact"), qPrintable(whole));
        // The plain list reads its columns from the index alone (a covering index), without
        // visiting the contact table. A column added to this list but not to the index would break
        // that and fail here.
        const DbSqliteHelper::ListQuery all = DbSqliteHelper::allContactsQuery(5, 0);
        const QString list = plan(all.sql() + " LIMIT ? OFFSET ?", QVariantList(all.values) << 8 << 0);
        QVERIFY2(list.contains("USING COVERING INDEX idx_contact_first_name_order"), qPrintable(list));
        QVERIFY2(!list.contains("TEMP B-TREE FOR ORDER BY"), qPrintable(list));
    }

    // The rows of a search and the list's rows of it carry the same joined
    // names; a blank inside a part goes, a missing part counts as empty.
    void searchJoinsNamesWithoutBlanks()
    {
        sqlExec("UPDATE Contact SET prefix='Dr.', middle_name='M', suffix='Jr.' WHERE id=21");
        // NULL joined to a text with SQL's || gives NULL, so one missing part would wipe out the
        // whole name unless it is turned into an empty text first.
        sqlExec("UPDATE Contact SET prefix=NULL, middle_name='de la', suffix=NULL WHERE id=22");
        // The first name is built as prefix, first, middle, last, suffix, and the second as last,
        // middle, first, prefix, suffix. With Dr., Ann, M, Smith and Jr. this gives
        // Dr.AnnMSmithJr. and SmithMAnnDr.Jr.
        const struct
        {
            QString text;
            int id;
            QString full, full2;
        } cases[] = {{"dr.annmsmith", 21, "Dr.AnnMSmithJr.", "SmithMAnnDr.Jr."}};
        for (const auto& c : cases) {
            const DbSqliteHelper::Rows rows = db()->getContactsByDisplayName(1, c.text);
            QCOMPARE(idsOfRows(rows), QList<int>{c.id});
            QCOMPARE(rows.first().value("full_name").toString(), c.full);
            QCOMPARE(rows.first().value("full_name2").toString(), c.full2);
            ContactRows listed;
            QVERIFY(db()->readContactRows(DbSqliteHelper::contactsByDisplayNameQuery(1, c.text), &listed, 100));
            QCOMPARE(listed.size(), 1);
            // Compares the whole record, so the compact list must also give the same joined names
            // as the direct query.
            QCOMPARE(listed.record(0), rows.first());
        }
        const DbSqliteHelper::Rows spaced = db()->getContactsByDisplayName(1, "dela");
        QVERIFY(!spaced.isEmpty());
        const QVariantMap row = spaced.first();
        QCOMPARE(row.value("id").toInt(), 22);
        // The expected names are put together from the row's own first and last name. The middle
        // name "de la" must appear in them as dela, and the NULL prefix and suffix must add
        // nothing.
        const QString first = row.value("first_name").toString(), last = row.value("last_name").toString();
        QCOMPARE(row.value("full_name").toString(), first + "dela" + last);
        QCOMPARE(row.value("full_name2").toString(), last + "dela" + first);
    }

    void accounts_data()
    {
        QTest::addColumn<QString>("defaultAccount");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("no default") << "" << QList<int>{1, 2, 3};
        QTest::newRow("default last by id") << "c@example.com" << QList<int>{3, 1, 2};
        QTest::newRow("default in the middle") << "b@example.com" << QList<int>{2, 1, 3};
        QTest::newRow("default that matches nothing") << "nobody@example.com" << QList<int>{1, 2, 3};
        QTest::newRow("numeric default of a fresh settings document") << "1" << QList<int>{1, 2, 3};
    }

    void accounts()
    {
        QFETCH(QString, defaultAccount);
        QFETCH(QList<int>, expected);
        const DbSqliteHelper::Rows rows = db()->getUserAccounts(defaultAccount);
        QCOMPARE(idsOfRows(rows), expected);
        QCOMPARE(rows.first().keys(), (QStringList{"account", "cloud_id", "id"}));
    }

    void labelsNeverListTheFavouritesGroup()
    {
        QStringList names;
        for (const QVariantMap& row : db()->getAccountLabels(1))
            names << row.value("api_group_id").toString();
        // The order of the labels is not under test, so it is fixed here. Comparing the complete
        // list makes an extra group, such as the favourites, fail the test.
        names.sort();
        QCOMPARE(names, (QStringList{"contactGroups/family", "contactGroups/friends"}));
        QCOMPARE(db()->getAccountLabels(2).size(), 1);
    }

    void contactMoreInfo()
    {
        // This overload reads one contact by id and gives an empty map for an unknown one. The
        // overload used below runs a given statement with bound values and returns a list of rows.
        const QVariantMap row = db()->getContactMoreInfo(24);
        QCOMPARE(row.value("last_name").toString(), QString("O'Brien"));
        QVERIFY(row.contains("notes"));
        QVERIFY(row.contains("organization"));
        QVERIFY(db()->getContactMoreInfo(999).isEmpty());

        const DbSqliteHelper::Rows phones =
            db()->getContactMoreInfo("SELECT id, phone_number, type FROM PhoneNumbers WHERE contact_id=?", {24});
        QCOMPARE(phones.size(), 1);
        QCOMPARE(phones.first().value("phone_number").toString(), QString("555-0100"));
    }

    void latestContactId()
    {
        // Contact 31 has the highest id in the fixture, although it lies in the trash of an
        // account. An empty table gives -1, which cannot be mistaken for an id.
        QCOMPARE(db()->latestContactId(), 31);
        sqlExec("DELETE FROM Contact");
        QCOMPARE(db()->latestContactId(), -1);
    }

    void groupedChildRows()
    {
        DbSqliteHelper::GroupedRows emails;
        // Entered beforehand to show that the call adds to the caller's map: afterwards contact 22
        // has this row first and the one from the database second.
        emails[22].append({{"email", "kept@example.com"}});
        db()->getEmailsByContactIds("20,22,999", emails);
        // The unknown id 999 gets no entry at all, not an empty one, so callers have to expect ids
        // that are missing from the map.
        QCOMPARE(emails.keys(), (QList<int>{20, 22}));
        QCOMPARE(emails.value(20).size(), 2);
        QCOMPARE(emails.value(20).at(0).value("email").toString(), QString("anna@example.com"));
        QCOMPARE(emails.value(20).at(1).value("email").toString(), QString("anna2@example.com"));
        // Existing entries are appended to, not replaced.
        QCOMPARE(emails.value(22).size(), 2);
        QCOMPARE(emails.value(22).at(1).value("email").toString(), QString("carl@annex.example"));

        DbSqliteHelper::GroupedRows addresses, mails, phones;
        // One call fills three maps, and a contact appears only in those for which it has rows: 24
        // has a phone number but neither address nor e-mail.
        db()->getDetailsByContactIds({"23", "24", "30"}, addresses, mails, phones);
        QCOMPARE(addresses.keys(), (QList<int>{23, 30}));
        QCOMPARE(addresses.value(23).first().value("street").toString(), QString("Annagatan 5"));
        QCOMPARE(mails.keys(), (QList<int>{30}));
        QCOMPARE(phones.keys(), (QList<int>{24}));
    }

    void idListsMustBeDecimalIds_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<bool>("accepted");
        // Accepted lists are digits separated by single commas, with no blanks, signs or trailing
        // comma. The empty list is accepted too, and simply selects nothing.
        QTest::newRow("one") << "20" << true;
        QTest::newRow("several") << "20,22" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("statement") << "20) OR 1=1 --" << false;
        QTest::newRow("blank") << "20, 22" << false;
        QTest::newRow("double comma") << "20,,22" << false;
        QTest::newRow("negative") << "-1" << false;
        QTest::newRow("trailing comma") << "20," << false;
    }

    void idListsMustBeDecimalIds()
    {
        QFETCH(QString, ids);
        QFETCH(bool, accepted);
        QString json;
        QCOMPARE(DbSqliteHelper::idListToJson(ids, &json), accepted);
        DbSqliteHelper::GroupedRows emails;
        db()->getEmailsByContactIds(ids, emails);
        // Rows are expected only for an accepted list that starts with 20. The text "20,,22" also
        // starts that way but is refused as a whole, so not even contact 20 is read; the empty
        // list is accepted and still gives nothing.
        QCOMPARE(emails.isEmpty(), !accepted || !ids.startsWith("20"));
    }

    void purgeTouchesOnlyThatAccountsTrash_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<int>>("gone");
        // The result says whether the list could be used, not whether something was deleted: ids
        // outside this account's trash are passed over and the call still succeeds. For "20,26"
        // only 26 goes, and only text that is not an id list gives false.
        QTest::newRow("two trashed contacts") << 1 << "26,27" << true << QList<int>{26, 27};
        QTest::newRow("a contact not in the trash stays") << 1 << "20,26" << true << QList<int>{26};
        QTest::newRow("another account's trash stays") << 1 << "31" << true << QList<int>{};
        QTest::newRow("empty list") << 1 << "" << true << QList<int>{};
        QTest::newRow("not an id list") << 1 << "26) OR (1=1" << false << QList<int>{};
    }

    void purgeTouchesOnlyThatAccountsTrash()
    {
        QFETCH(int, account);
        QFETCH(QString, ids);
        QFETCH(bool, ok);
        QFETCH(QList<int>, gone);
        QCOMPARE(db()->clearTrashContacts(account, ids), ok);
        const int before = 18;
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact").toInt(), before - gone.size());
        // A purged contact must take its e-mails and label links with it, or these would stay
        // behind as rows without a contact.
        for (int id : gone) {
            QVERIFY(sqlScalar("SELECT COUNT(*) FROM Contact WHERE id=?", {id}).toInt() == 0);
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Emails WHERE contact_id=?", {id}).toInt(), 0);
            QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Labels WHERE contact_id=?", {id}).toInt(), 0);
        }
        if (!ok)
            QVERIFY(m_env->logText().contains("qmlUI:clearTrashContacts Error executing query: "));
    }

    void failingQueryIsLoggedAndGivesNothing()
    {
        // Takes the table away so that the query itself fails. The caller then gets an empty list,
        // just as for an account without labels, and only the log tells the two apart.
        sqlExec("ALTER TABLE Groups RENAME TO GroupsAway");
        QVERIFY(db()->getAccountLabels(1).isEmpty());
        QVERIFY(m_env->logText().contains("qmlUI:getAccountLabels Error executing query: "));
        QVERIFY(m_env->logText().contains("no such table: Groups"));
    }

    void loadCostsTheSameStatementsForAnyListSize_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << int(RostEnums::ContactsListMode::AllContacts) << "";
        QTest::newRow("favourites") << int(RostEnums::ContactsListMode::Favorites) << "";
        QTest::newRow("search") << int(RostEnums::ContactsListMode::SearchResults) << "first";
    }

    void loadCostsTheSameStatementsForAnyListSize()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        // Two accounts of very different size, 4 and 400 contacts, with separate id ranges. The
        // update after them makes the added contacts favourites, so each mode finds the full
        // number.
        QVERIFY(ReadsideFixture::addBulkContacts(5, 4, 1000));
        QVERIFY(ReadsideFixture::addBulkContacts(6, 400, 2000));
        sqlExec("UPDATE Contact SET is_favorites=1 WHERE id >= 1000");

        QList<int> costs;
        for (int account : {5, 6}) {
            ContactsManage source;
            source.setAccountId(account);
            StatementCounter counter;
            source.updateList(mode, text);
            // Taken before the list is used, so the cost covers the load alone and not what
            // reading a contact's details may add.
            costs << counter.count();
            QCOMPARE(source.count(), account == 5 ? 4 : 400);
            QCOMPARE(source.contactAt(0)->emailsCount(), 1);
        }
        // An equal number for 4 and 400 rows shows that no statement is run per contact. The upper
        // limit then keeps the fixed cost at two statements or fewer.
        QCOMPARE(costs.at(0), costs.at(1));
        QVERIFY2(costs.at(1) <= 2, qPrintable(QString::number(costs.at(1))));
    }

    // A paged load (the search box's suggestions) has the rows of a whole load
    // in the same order: it reads one page, never counting every match, and
    // the next page when asked for.
    void pagedLoadsMatchWholeLoads_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << int(RostEnums::ContactsListMode::AllContacts) << "";
        QTest::newRow("favourites") << int(RostEnums::ContactsListMode::Favorites) << "";
        QTest::newRow("trash") << int(RostEnums::ContactsListMode::DeletedContacts) << "";
        QTest::newRow("search") << int(RostEnums::ContactsListMode::SearchResults) << "first1";
        QTest::newRow("search, a short text") << int(RostEnums::ContactsListMode::SearchResults) << "t1";
        QTest::newRow("search, nothing found") << int(RostEnums::ContactsListMode::SearchResults) << "zzz";
    }

    void pagedLoadsMatchWholeLoads()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QVERIFY(ReadsideFixture::addBulkContacts(5, 40, 1000));
        sqlExec("UPDATE Contact SET is_favorites=1 WHERE account_id=5 AND id % 3 = 0");
        sqlExec("UPDATE Contact SET is_deleted=1 WHERE account_id=5 AND id % 5 = 0");
        ContactsManage whole;
        whole.setAccountId(5);
        whole.updateList(mode, text);
        const QList<int> expected = idsOf(whole);

        ContactsManage paged;
        // Has to be set before the load, which reads its first page by this size. The list above
        // is left without it and therefore loads whole.
        paged.setPageRows(4);
        paged.setAccountId(5);
        StatementCounter counter(true);
        paged.updateList(mode, text);
        QCOMPARE(paged.count(), std::min(4, int(expected.size())));
        // A full page counts as a sign of more, even when nothing follows, because the matches are
        // not counted. The end is known only once a page comes back short or empty.
        QCOMPARE(paged.hasMore(), expected.size() >= 4);
        QVERIFY2(counter.countOf(" OFFSET ") == 1, qPrintable(counter.statements().join("\n")));
        QVERIFY(counter.rowsOf(" OFFSET ") <= 4);
        // Created after the first page has been loaded, so it counts only the pages added later.
        QSignalSpy appended(&paged, &ContactsManage::rowsAppended);
        while (paged.hasMore())
            paged.readMore();
        // A page and the next on every full one; the last page is short or empty.
        QCOMPARE(counter.countOf(" OFFSET "), int(expected.size()) / 4 + 1);
        QCOMPARE(appended.count(), std::max(0, (int(expected.size()) - 1) / 4));
        QCOMPARE(idsOf(paged), expected);
        if (!expected.isEmpty())
            QCOMPARE(paged.contactAt(0)->emailsCount(), 1);
    }

    // A list longer than one block of stored rows: a row purged from the
    // middle of the first block leaves every later row in its order.
    void purgeFromALongTrashKeepsTheOtherRows()
    {
        QVERIFY(ReadsideFixture::addBulkContacts(5, 1200, 1000));
        sqlExec("UPDATE Contact SET is_deleted=1 WHERE account_id=5");
        ContactsManage source;
        source.setAccountId(5);
        source.updateList(int(RostEnums::ContactsListMode::DeletedContacts), QString());
        QList<int> expected = idsOf(source);
        QCOMPARE(expected.size(), 1200);
        // The argument is a position in the list, not a contact id, so the same position is
        // removed from the expected list. The second purge then takes the last row, at the other
        // end of the stored rows.
        QVERIFY(source.clearTrash(3, false));
        expected.removeAt(3);
        QCOMPARE(idsOf(source), expected);
        QVERIFY(source.clearTrash(source.count() - 1, false));
        expected.removeLast();
        QCOMPARE(idsOf(source), expected);
        // Position 700 lies behind the first removed row, so this checks that a contact can still
        // be built, with its details, from a row that has moved up.
        QCOMPARE(source.contactAt(700)->emailsCount(), 1);
    }

    void strategiesReplaceTheirList()
    {
        QList<QSharedPointer<ContactData>> contacts;
        QueryDeletedContacts trash;
        trash.execute({{"accountId", 1}}, contacts, 7);
        QCOMPARE(contacts.size(), 2);
        // A QPointer turns null when its object is destroyed but does not keep it alive, so it can
        // show that the second run releases the contacts of the first instead of adding to them.
        QPointer<ContactData> first = contacts.first().data();
        trash.execute({{"accountId", 1}}, contacts, 7);
        QCOMPARE(contacts.size(), 2);
        QVERIFY(first.isNull());

        // Without an accountId the query finds nothing, and the list passed in is emptied, not
        // left with the contacts of the earlier query.
        AllContactsQuery().execute({}, contacts, 0);
        QVERIFY(contacts.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(TestReadsideSql)
#include "tst_readside_sql.moc"
