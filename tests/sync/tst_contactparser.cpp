/*
 * Saves Google and Graph JSON through ContactParser into an SQLite file and reads the tables back
 * with plain SQL. Each test run gets a fresh copy of the template database, opened under one
 * connection name that the helpers look up, and closed again afterwards. Expected rows are texts
 * of columns joined by "|". Saves of several contacts are checked against single saves made on a
 * second copy, and failures are provoked by a trigger or by a cloud id that another account holds.
 */
#include "ContactParser.h"
#include "Database.h"
#include "TestEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {
// The helpers find the database by this name instead of taking a handle, so it must be open before
// any of them is called.
const char* const kConn = "parser_test";

// Reads one named element of a fixture file in the Qt resources. An unreadable file, broken JSON
// or an unknown key gives an empty object; the reader tests check for that before they save.
QJsonObject fixture(const QString& file, const QString& key)
{
    QFile f(":/data/" + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(key).toObject();
}

// Bound to the test's main connection; the second copy of the comparison tests is read through
// dump instead.
QVariant scalar(const QString& sql, const QVariantList& values = {}) { return sqlScalar(sql, values, kConn); }

// Rows of a child table for one cloud id, each as its columns joined by "|", NULL shown as "~".
QStringList childRows(const QString& table, const QString& columns, const QString& cloudId)
{
    QSqlQuery q(QSqlDatabase::database(kConn));
    // Table and column names cannot be bound as values, so they go into the text; the cloud id is
    // bound. Ordering by id gives the rows in the order they were inserted, which the expected
    // lists rely on. An unknown cloud id gives no rows, just like a contact without children.
    q.prepare(QString("SELECT %1 FROM %2 WHERE contact_id = (SELECT id FROM Contact WHERE cloud_id = ?) ORDER BY id")
                  .arg(columns, table));
    q.addBindValue(cloudId);
    QStringList rows;
    // A text instead of an empty list, so that a failed statement does not pass for a contact
    // without children.
    if (!q.exec())
        return {"query failed"};
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.value(i).isNull() ? QString("~") : q.value(i).toString());
        rows << cells.join('|');
    }
    return rows;
}

// Reads the given columns of one contact in the order they are named. A missing contact and a
// failing statement both give "no row", which failedStatementRollsBack compares with to show that
// a contact was not stored.
QString contactRow(const QString& cloudId, const QString& columns)
{
    QSqlQuery q(QSqlDatabase::database(kConn));
    q.prepare(QString("SELECT %1 FROM Contact WHERE cloud_id = ?").arg(columns));
    q.addBindValue(cloudId);
    if (!q.exec() || !q.next())
        return "no row";
    QStringList cells;
    for (int i = 0; i < q.record().count(); ++i)
        cells << (q.value(i).isNull() ? QString("~") : q.value(i).toString());
    return cells.join('|');
}

// Everything the reader writes on a connection, without ids, times and the
// random part of group ids: contact rows by cloud id, then each child table's
// rows by contact and in insertion order, labels by group name.
QStringList dump(const QString& connection)
{
    // Row ids differ between two databases, so child rows are tied to their contact by cloud id.
    // Labels show the group's name, as the generated group id in label_name differs as well; the
    // LEFT JOIN keeps a label that has no group row, with "~" for its name and account.
    const QStringList queries = {
        "SELECT cloud_id, account_id, etag, first_name, last_name, middle_name, display_name, nickname, "
        "organization, job_title, birthday, avatar_path, is_deleted, notes, is_favorites, prefix, suffix, "
        "re_download_avatar, home_url FROM Contact ORDER BY cloud_id",
        "SELECT c.cloud_id, e.email, e.type, e.is_primary FROM Emails e JOIN Contact c ON c.id = e.contact_id "
        "ORDER BY c.cloud_id, e.id",
        "SELECT c.cloud_id, p.phone_number, p.type, p.is_primary FROM PhoneNumbers p JOIN Contact c "
        "ON c.id = p.contact_id ORDER BY c.cloud_id, p.id",
        "SELECT c.cloud_id, g.name, g.account_id, l.source FROM Labels l JOIN Contact c ON c.id = l.contact_id "
        "LEFT JOIN Groups g ON g.api_group_id = l.label_name ORDER BY c.cloud_id, l.id",
        "SELECT c.cloud_id, a.street, a.city, a.state, a.postal_code, a.country, a.type FROM Addresses a "
        "JOIN Contact c ON c.id = a.contact_id ORDER BY c.cloud_id, a.id",
        "SELECT name, account_id FROM Groups ORDER BY name, account_id"};
    QStringList out;
    for (const QString& sql : queries) {
        QSqlQuery q(QSqlDatabase::database(connection));
        // The failing statement replaces everything collected so far, so the comparison's output
        // names it.
        if (!q.exec(sql))
            return {"query failed: " + sql};
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QString("~") : q.value(i).toString());
            out << cells.join('|');
        }
        // Closes the rows of each query, even when there are none, so a row cannot count for the
        // neighbouring table.
        out << "--";
    }
    return out;
}

// The expected texts follow this order: "Ann|Smith|B.|Dr. Ann B. Smith Jr.|Dr.|Jr." is first,
// last, middle and display name, then prefix and suffix.
const QString kNameCols = "first_name, last_name, middle_name, display_name, prefix, suffix";
// Ten columns; the end of an expected text such as "0|0|%e3" is favourite, deleted and etag.
const QString kOtherCols = "nickname, organization, job_title, birthday, avatar_path, notes, home_url, is_favorites, "
                           "is_deleted, etag";
} // namespace

// The reader against JSON fixtures of both clouds, on a private database copy.
class TestContactParser : public QObject
{
    Q_OBJECT

private:
    // Holds the database files of all tests and is deleted together with the test object.
    QTemporaryDir m_dir;
    // One reader serves all tests; the connection to write on is passed with each save.
    ContactParser m_parser;
    // Looked up at each use and not kept as a member, because a handle still held would leave the
    // connection in use when cleanup removes it.
    QSqlDatabase db() { return QSqlDatabase::database(kConn); }

    // Account 4 on a second copy: before saved one contact at a time on both,
    // then several saved with save (inside a transaction) here and one at a
    // time there; both copies must hold the same. Elements without a cloud id
    // are left out of the single saves.
    void compareWithSingleSaves(int cloudType, const QJsonArray& before, const QJsonArray& several,
                                const std::function<bool()>& save)
    {
        const QString single = "parser_single";
        openCopy(single, "single.db");
        // QVERIFY leaves its function with a plain return, so the lambda returns nothing. The
        // handle is taken by value; copies of a QSqlDatabase share the same connection.
        auto saveOneByOne = [&](const QJsonArray& elements, QSqlDatabase d) {
            for (const QJsonValue& v : elements) {
                // A single save refuses an element without cloud id, while the saves of several
                // pass over it; without this check such an element would fail the comparison.
                if (!ContactParser::cloudIdOf(cloudType, v.toObject()).isEmpty())
                    QVERIFY(m_parser.parseAndSaveContact(4, cloudType, v.toObject(), d));
            }
        };
        // Both copies need the same starting rows, or the dumps would differ for reasons that have
        // nothing to do with the save under test.
        saveOneByOne(before, db());
        saveOneByOne(before, QSqlDatabase::database(single));

        // The transaction belongs to the caller here. Should the save end it by itself, the commit
        // would find none open and fail.
        QVERIFY(db().transaction());
        QVERIFY(save());
        QVERIFY(db().commit());
        saveOneByOne(several, QSqlDatabase::database(single));

        // The second copy is read, closed and removed before the comparison, because a failing
        // QCOMPARE returns at once and would leave the connection registered for the next row.
        const QStringList expected = dump(single);
        QSqlDatabase::database(single).close();
        QSqlDatabase::removeDatabase(single);
        QCOMPARE(dump(kConn), expected);
    }

    // Makes an insert fail when the column gets exactly this value, as "Contact", "first_name",
    // "Boom" does. RAISE(ABORT) undoes only the failing statement and leaves the transaction open,
    // so any further rollback has to come from the code under test. A TEMP trigger belongs to the
    // connection and is gone once it closes. The values stand in the SQL text, as a trigger takes
    // no parameters, so they must hold no single quote; the fixed name allows one trigger per
    // connection.
    void addFailingTrigger(const QString& table, const QString& column, const QString& value)
    {
        QVERIFY(sqlExec(QString("CREATE TEMP TRIGGER inject_failure BEFORE INSERT ON %1 WHEN NEW.%2 = '%3' "
                                "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                            .arg(table, column, value),
                        {}, kConn));
    }

    // A fresh template copy in the test folder, open as connection, with its accounts.
    void openCopy(const QString& connection, const QString& file)
    {
        // Accounts 1, 2, 3 and 6 below carry cloud_id 1 and accounts 4 and 5 carry 7, the numbers
        // the tests pass as cloud type for Google and Graph. The type is passed separately,
        // though: severalAsSingleSaves stores Google persons in account 4 too.
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.path() + "/" + file;
        // The result is ignored, as there is no such file when the first test starts.
        QFile::remove(path);
        QVERIFY(TestEnv::copyTemplate(path));
        // This handle ends with the method; later code fetches the connection by its name.
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", connection);
        d.setDatabaseName(path);
        QVERIFY(d.open());
        QVERIFY(applyConnectionPragmas(d));
        // Pages are stored only for accounts that exist.
        QVERIFY(QSqlQuery(d).exec("INSERT INTO Account (id, account, cloud_id) VALUES "
                                  "(1, 'one@example.com', 1), (2, 'two@example.com', 1), "
                                  "(3, 'three@example.com', 1), (4, 'four@example.com', 7), "
                                  "(5, 'five@example.com', 7), (6, 'six@example.com', 1)"));
    }

private slots:
    // Qt Test calls init before each test and each of its data rows, and cleanup after it, also
    // when it failed. No row therefore sees what an earlier one stored.
    void init() { openCopy(kConn, "parser.db"); }

    void cleanup()
    {
        // The handle is a temporary and gone at the end of this statement, so nothing uses the
        // connection any more when it is removed.
        QSqlDatabase::database(kConn).close();
        QSqlDatabase::removeDatabase(kConn);
    }

    // The e-mail and phone texts are value, type and primary flag, the labels name and source, the
    // addresses five parts and the type.
    void googleReader_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("others");
        QTest::addColumn<QStringList>("emails");
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("addresses");

        // A type the user made up, "Custom label", is stored as it came.
        QTest::newRow("no names") << "noNames" << "~|~|~|~|~|~" << "~|~|~|~|~|~|~|0|0|%e1"
                                  << QStringList{"a@example.org|home|1", "b@example.org|Custom label|0"}
                                  << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("display name only, first names entry") << "displayNameOnly" << "~|~|~|Only Display|~|~"
                                                              << "~|~|~|~|~|~|~|0|0|%e2" << QStringList{}
                                                              << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("every field")
            << "fullName" << "Ann|Smith|B.|Dr. Ann B. Smith Jr.|Dr.|Jr."
            << "Annie|Acme|Engineer|1990-05-07|http://127.0.0.1/photo/c3|Met at the fair|http://ann.example.org|0|0|%e3"
            << QStringList{} << QStringList{"+1 555 0100|mobile|1", "555 0101|work|0"} << QStringList{}
            << QStringList{"1 Main St|Springfield|IL|62701|USA|home"};
        // The year is written as a single 0 when it is missing, month and day with two digits.
        QTest::newRow("birthday without year") << "birthdayNoYear" << "~|~|~|~|~|~" << "~|~|~|0-05-07|~|~|~|0|0|~"
                                               << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        // A birthday entry without a date is not the same as no birthday: it stores "0-00-00"
        // where the other rows have NULL.
        QTest::newRow("birthday without date") << "birthdayTextOnly" << "~|~|~|~|~|~" << "~|~|~|0-00-00|~|~|~|0|0|~"
                                               << QStringList{} << QStringList{} << QStringList{} << QStringList{};
        // The trailing "|" is an empty source, not NULL. The starred group is stored as a label
        // and also sets is_favorites, the 1 in the other columns.
        QTest::newRow("memberships: starred kept, myContacts left out")
            << "memberships" << "~|~|~|~|~|~" << "~|~|~|~|~|~|~|1|0|~" << QStringList{} << QStringList{}
            << QStringList{"contactGroups/starred|", "contactGroups/1a2b|"} << QStringList{};
        QTest::newRow("only myContacts") << "onlyMyContacts" << "~|~|~|~|~|~" << "~|~|~|~|~|~|~|0|0|~"
                                         << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    }

    // Page save of one person: the columns and child rows it writes.
    void googleReader()
    {
        QFETCH(QString, key);
        QFETCH(QString, names);
        QFETCH(QString, others);
        QFETCH(QStringList, emails);
        QFETCH(QStringList, phones);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, addresses);
        const QJsonObject person = fixture("google_persons.json", key);
        QVERIFY(!person.isEmpty());
        // 3 is the account and 1 the cloud type. A page may hold a single person.
        QVERIFY(m_parser.saveContactsPage(3, 1, QJsonArray{person}, db()));
        const QString id = person.value("resourceName").toString();
        QCOMPARE(contactRow(id, kNameCols), names);
        QCOMPARE(contactRow(id, kOtherCols), others);
        // A row stored for the first time has its photo marked for download, even when the person
        // has none.
        QCOMPARE(contactRow(id, "account_id, re_download_avatar"), QString("3|1"));
        QCOMPARE(childRows("Emails", "email, type, is_primary", id), emails);
        QCOMPARE(childRows("PhoneNumbers", "phone_number, type, is_primary", id), phones);
        QCOMPARE(childRows("Labels", "label_name, source", id), labels);
        QCOMPARE(childRows("Addresses", "street, city, state, postal_code, country, type", id),
                 addresses);

        // The single save reads the same values.
        QVERIFY(sqlExec("DELETE FROM Contact", {}, kConn));
        // The contact was deleted just before, so this save inserts it anew and the row below
        // cannot be left over from the page save.
        QVERIFY(m_parser.parseAndSaveContact(3, 1, person, db()));
        QCOMPARE(contactRow(id, kNameCols), names);
        QCOMPARE(contactRow(id, kOtherCols), others);
        QCOMPARE(childRows("Emails", "email, type, is_primary", id), emails);
        QCOMPARE(childRows("PhoneNumbers", "phone_number, type, is_primary", id), phones);
        // Only the source differs between the two ways of saving: "contactGroups/1a2b|" from the
        // page becomes "contactGroups/1a2b|~" here.
        QStringList singleLabels;
        for (const QString& l : labels)
            singleLabels << l + "~"; // the single save leaves source NULL
        QCOMPARE(childRows("Labels", "label_name, source", id), singleLabels);
    }

    // There is no column for labels, as categories have a test of their own in graphCategories.
    void graphReader_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("others");
        QTest::addColumn<QStringList>("emails");
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<QStringList>("addresses");

        // Graph e-mails are stored with an empty type, hence the two bars in a row, and none is
        // marked primary.
        QTest::newRow("no names") << "noNames" << "~|~|~|~|~|~" << "~|~|~|~|~|~|~|0|0|ck1"
                                  << QStringList{"bob@example.org||0"} << QStringList{} << QStringList{};
        QTest::newRow("display name only") << "displayNameOnly" << "~|~|~|Only Display|~|~" << "~|~|~|~|~|~|~|0|0|~"
                                           << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("every field") << "fullName" << "Ann|Smith|B.|Ann Smith|Dr.|Jr."
                                     << "Annie|Acme|Engineer|1990-05-07|~|Met at the fair|http://ann.example.org|0|0|ck3"
                                     << QStringList{} << QStringList{} << QStringList{};
        // The date is taken as written and not converted to local time, which could move it to the
        // next day.
        QTest::newRow("birthday late in the UTC day keeps its date")
            << "birthdayLate" << "~|~|~|~|~|~" << "~|~|~|1990-05-07|~|~|~|0|0|~" << QStringList{} << QStringList{}
            << QStringList{};
        // The rows come in the order mobile, business, home, and only the mobile number is
        // primary.
        QTest::newRow("phones in all three places")
            << "phones" << "~|~|~|~|~|~" << "~|~|~|~|~|~|~|0|0|~" << QStringList{}
            << QStringList{"111|mobilePhone|1", "222|business|0", "333|home|0", "444|home|0"} << QStringList{};
        // The home number does not become primary in place of the missing mobile one.
        QTest::newRow("empty mobile phone") << "emptyMobile" << "~|~|~|~|~|~" << "~|~|~|~|~|~|~|0|0|~" << QStringList{}
                                            << QStringList{"333|home|0"} << QStringList{};
        QTest::newRow("empty address objects are not stored")
            << "addresses" << "~|~|~|~|~|~" << "~|~|~|~|~|~|~|0|0|~" << QStringList{} << QStringList{}
            << QStringList{"1 Main St|Springfield|IL|62701|USA|business"};
    }

    void graphReader()
    {
        QFETCH(QString, key);
        QFETCH(QString, names);
        QFETCH(QString, others);
        QFETCH(QStringList, emails);
        QFETCH(QStringList, phones);
        QFETCH(QStringList, addresses);
        const QJsonObject contact = fixture("graph_contacts.json", key);
        QVERIFY(!contact.isEmpty());
        // Only the single save is checked against fixed values here; graphPageAsSingleSaves then
        // holds the page to what the single save stores.
        QVERIFY(m_parser.parseAndSaveContact(4, 7, contact, db()));
        const QString id = contact.value("id").toString();
        QCOMPARE(contactRow(id, kNameCols), names);
        QCOMPARE(contactRow(id, kOtherCols), others);
        QCOMPARE(contactRow(id, "account_id, re_download_avatar"), QString("4|1"));
        QCOMPARE(childRows("Emails", "email, type, is_primary", id), emails);
        QCOMPARE(childRows("PhoneNumbers", "phone_number, type, is_primary", id), phones);
        QCOMPARE(childRows("Addresses", "street, city, state, postal_code, country, type", id),
                 addresses);
    }

    // Categories become the account's local groups, made once and reused;
    // the favourites' category makes a favourite, not a label.
    void graphCategories()
    {
        const QJsonObject contact = fixture("graph_contacts.json", "categories");
        QVERIFY(m_parser.parseAndSaveContact(4, 7, contact, db()));
        QCOMPARE(contactRow("AAMk-8", "is_favorites"), QString("1"));
        // The label's text is the generated id of the group, unknown beforehand, so it is kept for
        // comparison with the second save.
        const QStringList labels = childRows("Labels", "label_name", "AAMk-8");
        QCOMPARE(labels.size(), 1);
        // Goes from the label to its group through api_group_id, which proves that the label
        // points to a group of account 4. The inner ORDER BY fixes the order of the joined names.
        QCOMPARE(scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM Groups WHERE account_id = 4 "
                        "AND api_group_id IN (SELECT label_name FROM Labels) ORDER BY name)")
                     .toString(),
                 QString("Family"));
        // The second save must find the group by its name: a new one would change the label's text
        // and raise the count to 2. The count also shows that the favourites' category made no
        // group.
        QVERIFY(m_parser.parseAndSaveContact(4, 7, contact, db()));
        QCOMPARE(childRows("Labels", "label_name", "AAMk-8"), labels);
        QCOMPARE(scalar("SELECT COUNT(*) FROM Groups").toInt(), 1);
    }

    void graphPageAsSingleSaves_data()
    {
        const auto c = [](const QString& key) { return fixture("graph_contacts.json", key); };
        // Same cloud id as "categories", AAMk-8, but with another category and e-mail, so a child
        // row left over from the earlier element would show.
        QJsonObject renamed = c("categories");
        renamed.insert("categories", QJsonArray{"Work"});
        renamed.insert("emailAddresses", QJsonArray{QJsonObject{{"address", "later@example.org"}}});
        // The removal fixture has an id of its own; it is given AAMk-8 so that it hits the contact
        // the other elements store.
        QJsonObject gone = c("removed");
        gone.insert("id", "AAMk-8");
        QTest::addColumn<QJsonArray>("before");
        QTest::addColumn<QJsonArray>("page");
        QTest::newRow("new contacts of every shape")
            << QJsonArray{} << QJsonArray{c("noNames"), c("fullName"), c("phones"), c("addresses"), c("categories")};
        QTest::newRow("stored contacts changed")
            << QJsonArray{c("phones"), c("categories")} << QJsonArray{c("emptyMobile"), renamed};
        // Another contact stands between the two elements with the same id, so they are not
        // neighbours in the page.
        QTest::newRow("the same id twice: the later element's children")
            << QJsonArray{} << QJsonArray{c("categories"), c("phones"), renamed};
        QTest::newRow("stored, then removed in the same page") << QJsonArray{} << QJsonArray{c("categories"), gone};
        QTest::newRow("removed, then stored again") << QJsonArray{c("categories")} << QJsonArray{gone, renamed};
        // The 42 turns into an empty object when it is read as one, and so has no id either.
        QTest::newRow("elements without id are skipped")
            << QJsonArray{} << QJsonArray{42, QJsonObject{{"displayName", "Nobody"}}, c("fullName")};
    }

    // A page of Graph contacts stores what saving its contacts one after the
    // other stores.
    void graphPageAsSingleSaves()
    {
        QFETCH(QJsonArray, before);
        QFETCH(QJsonArray, page);
        // The account must be 4 and the cloud type 7 on both sides, as compareWithSingleSaves uses
        // account 4 for its own saves.
        compareWithSingleSaves(7, before, page, [&] { return m_parser.saveGraphPage(4, page, db()); });
    }

    void severalAsSingleSaves_data()
    {
        const auto g = [](const QString& key) { return fixture("google_persons.json", key); };
        const auto m = [](const QString& key) { return fixture("graph_contacts.json", key); };
        // The key is removed, not set to an empty list: only its absence means that the stored
        // labels stay. The new e-mail shows that the other child rows are replaced all the same.
        QJsonObject bare = g("memberships");
        bare.remove("memberships");
        bare.insert("emailAddresses", QJsonArray{QJsonObject{{"value", "later@example.org"}}});
        QJsonObject renamed = m("categories");
        renamed.insert("categories", QJsonArray{"Work"});
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QJsonArray>("before");
        QTest::addColumn<QJsonArray>("several");
        QTest::newRow("Google, new persons of every shape")
            << 1 << QJsonArray{} << QJsonArray{g("noNames"), g("fullName"), g("memberships"), g("birthdayNoYear")};
        // The full name is saved again unchanged, which must not double its phones or addresses.
        QTest::newRow("Google, stored ones changed; without memberships the labels stay")
            << 1 << QJsonArray{g("memberships"), g("fullName")} << QJsonArray{bare, g("fullName"), g("deleted")};
        QTest::newRow("Graph, new contacts of every shape")
            << 7 << QJsonArray{} << QJsonArray{m("noNames"), m("fullName"), m("phones"), m("addresses"), m("categories")};
        QTest::newRow("Graph, the same id twice") << 7 << QJsonArray{m("phones")} << QJsonArray{m("categories"), m("phones"), renamed};
        QTest::newRow("Graph, stored then removed") << 7 << QJsonArray{m("categories")} << QJsonArray{m("removed"), renamed};
    }

    // Several answered contacts stored at once, in the caller's transaction,
    // store what saving them one after the other stores.
    void severalAsSingleSaves()
    {
        QFETCH(int, cloudType);
        QFETCH(QJsonArray, before);
        QFETCH(QJsonArray, several);
        QList<QJsonObject> contacts;
        for (const QJsonValue& v : several)
            contacts << v.toObject();
        // The answer holds one flag per contact, in the order given, and all must be true. The
        // deleted person counts as stored too, even where no row has its id.
        compareWithSingleSaves(cloudType, before, several, [&] {
            return m_parser.saveContacts(4, cloudType, contacts, db()) == QVector<bool>(contacts.size(), true);
        });
    }

    // An undefined value stands for a key that is absent; the other rows are texts that must come
    // back character by character.
    void childTextsStoredAsGiven_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("plain") << QJsonValue("a@example.org");
        QTest::newRow("quotes, backslash, controls")
            << QJsonValue(QString("\"a\\b\"\n\t\x01@example.org"));
        // The last four bytes are the UTF-8 form of one character that takes two UTF-16 units in a
        // QString, so a path that handles single units could break it.
        QTest::newRow("beyond ASCII") << QJsonValue(QString::fromUtf8("j\u00f6rg@\u6771.example \xf0\x9f\x98\x80"));
        QTest::newRow("empty") << QJsonValue(QString(""));
        QTest::newRow("absent (NULL)") << QJsonValue(QJsonValue::Undefined);
    }

    // Each answered text reaches its child row as the service gave it.
    void childTextsStoredAsGiven()
    {
        QFETCH(QJsonValue, value);
        QJsonObject email{{"type", "home"}};
        if (!value.isUndefined())
            email.insert("value", value);
        // An undefined value in the list leaves the key out of the object, so the city is absent
        // in the same row as the e-mail's value. The type keeps the address from being empty, and
        // it is stored even then.
        const QJsonObject person{{"resourceName", "people/texts"},
                                 {"emailAddresses", QJsonArray{email, QJsonObject{{"value", "second"}}}},
                                 {"addresses", QJsonArray{QJsonObject{{"city", value}, {"type", "work"}}}}};
        QVERIFY(db().transaction());
        QCOMPARE(m_parser.saveContacts(1, 1, {person}, db()), QVector<bool>{true});
        QVERIFY(db().commit());
        // One address joined with two e-mails gives two rows; the order and the limit pick the
        // first e-mail, the one under test.
        QSqlQuery q(db());
        QVERIFY(q.exec("SELECT e.email, e.type, a.city, a.street FROM Emails e JOIN Addresses a "
                       "ON a.contact_id = e.contact_id ORDER BY e.id LIMIT 1"));
        QVERIFY(q.next());
        // An empty text and NULL both read as "" through toString, so the null check is what tells
        // the rows "empty" and "absent" apart.
        QCOMPARE(q.value(0).isNull(), value.isUndefined());
        QCOMPARE(q.value(0).toString(), value.toString());
        QCOMPARE(q.value(1).toString(), QString("home"));
        QCOMPARE(q.value(2).isNull(), !value.isString());
        QCOMPARE(q.value(2).toString(), value.toString());
        // A part the service did not name is NULL and not an empty text.
        QVERIFY(q.value(3).isNull());
        // The second e-mail follows the tested text, so whatever that text holds must not cost the
        // entry after it.
        QCOMPARE(childRows("Emails", "email", "people/texts").size(), 2);
    }

    // One contact that cannot be stored (its cloud id is another account's)
    // fails alone: the others are stored, nothing of it is.
    void severalWithOneRefused()
    {
        // The row put in here belongs to account 5, while the save below is for account 4.
        const QJsonObject taken = fixture("graph_contacts.json", "fullName");
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES (?, 5, 'Theirs')",
                        {taken.value("id").toString()}, kConn));
        const QJsonObject phones = fixture("graph_contacts.json", "phones");
        const QJsonObject addresses = fixture("graph_contacts.json", "addresses");
        QVERIFY(db().transaction());
        // The refused contact stands in the middle, so both the one before and the one after it
        // are shown to survive. The transaction must stay usable, as it is committed next.
        QCOMPARE(m_parser.saveContacts(4, 7, {phones, taken, addresses}, db()), (QVector<bool>{true, false, true}));
        QVERIFY(db().commit());
        QCOMPARE(contactRow(taken.value("id").toString(), "account_id, first_name"), QString("5|Theirs"));
        QCOMPARE(contactRow(phones.value("id").toString(), "account_id"), QString("4"));
        QCOMPARE(childRows("Addresses", "city", addresses.value("id").toString()).isEmpty(), false);
        // The other account's row and the two stored contacts.
        QCOMPARE(scalar("SELECT COUNT(*) FROM Contact").toInt(), 3);
    }

    // A cloud id held by another account fails the Graph page, as it fails the
    // single save; the caller rolls the page back.
    void graphPageWithOtherAccountsId()
    {
        const QJsonObject taken = fixture("graph_contacts.json", "fullName");
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES (?, 5, 'Theirs')",
                        {taken.value("id").toString()}, kConn));
        // Refused without a transaction around it first, for comparison with the page.
        QVERIFY(!m_parser.parseAndSaveContact(4, 7, taken, db()));
        QVERIFY(db().transaction());
        // The first element could be stored on its own, yet the page as a whole fails. This
        // differs from saveContacts, which reports the refused contact and keeps the others.
        QVERIFY(!m_parser.saveGraphPage(4, QJsonArray{fixture("graph_contacts.json", "phones"), taken}, db()));
        QVERIFY(db().rollback());
        QCOMPARE(contactRow(taken.value("id").toString(), "account_id, first_name"), QString("5|Theirs"));
        // Only the row inserted above is left, so the rollback also took the contact that came
        // before the refused one.
        QCOMPARE(scalar("SELECT COUNT(*) FROM Contact").toInt(), 1);
    }

    // The same deleted person goes through the page and the single save, as both have to treat it
    // alike.
    void deletedInTheCloud_data()
    {
        QTest::addColumn<int>("cloudType");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("cloudId");
        QTest::addColumn<bool>("page");
        QTest::newRow("google page") << 1 << "google_persons.json" << "deleted" << "people/c8" << true;
        QTest::newRow("google single") << 1 << "google_persons.json" << "deleted" << "people/c8" << false;
        QTest::newRow("graph @removed") << 7 << "graph_contacts.json" << "removed" << "AAMk-9" << false;
    }

    // Soft deletion: only the flag of this account's row; child rows stay; another
    // account's row with the same id and an unknown id change nothing.
    void deletedInTheCloud()
    {
        QFETCH(int, cloudType);
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(QString, cloudId);
        QFETCH(bool, page);
        const QJsonObject gone = fixture(file, key);
        // Account 5 owns the id to be deleted; account 6 has a row of its own, which must stay as
        // it is throughout. Each of the two gets one e-mail below.
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES (?, 5, 'Kept'), "
                        "('other-account', 6, 'Other')",
                        {cloudId}, kConn));
        QVERIFY(sqlExec("INSERT INTO Emails (contact_id, email) SELECT id, 'x@example.org' FROM Contact", {}, kConn));

        // Both ways of saving answer with a bool, so the steps below are the same for each.
        auto save = [&](int account, const QJsonObject& p) {
            return page ? m_parser.saveContactsPage(account, cloudType, QJsonArray{p}, db())
                        : m_parser.parseAndSaveContact(account, cloudType, p, db());
        };
        // An id that the account does not hold is no error: the save succeeds and changes nothing.
        QVERIFY(save(6, gone)); // wrong account: untouched
        QCOMPARE(contactRow(cloudId, "is_deleted"), QString("0"));
        QVERIFY(save(5, gone));
        // The name survives because the answer for a deleted contact has no fields; writing it
        // like an ordinary one would clear the row.
        QCOMPARE(contactRow(cloudId, "is_deleted, first_name"), QString("1|Kept"));
        QCOMPARE(childRows("Emails", "email", cloudId), QStringList{"x@example.org"});

        // Each cloud has its own id key; setting the other one would leave the known id in place.
        QJsonObject unknown = gone;
        unknown.insert(cloudType == 1 ? "resourceName" : "id", "never-seen");
        QVERIFY(save(5, unknown));
        // A deletion for an unknown id must not create a row either.
        QCOMPARE(scalar("SELECT COUNT(*) FROM Contact").toInt(), 2);
        QCOMPARE(contactRow("other-account", "is_deleted, account_id"), QString("0|6"));
    }

    // For a page, the flag ends at 1 when the address changed or the mark was already 1: same
    // photo and mark 0 give 0, same photo and mark 1 give 1. The last row shows that the single
    // save sets it even for an unchanged address. A null address stands for a person without
    // photos.
    void resave_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>("newPhoto");
        QTest::addColumn<int>("markBefore"); // 1: the last download of the photo failed
        QTest::addColumn<int>("redownload");
        QTest::newRow("page, same photo") << true << "http://127.0.0.1/photo/c3" << 0 << 0;
        QTest::newRow("page, same photo, download failed") << true << "http://127.0.0.1/photo/c3" << 1 << 1;
        QTest::newRow("page, new photo") << true << "http://127.0.0.1/photo/new" << 0 << 1;
        QTest::newRow("page, photo gone") << true << QString() << 0 << 1;
        QTest::newRow("single, same photo") << false << "http://127.0.0.1/photo/c3" << 0 << 1;
    }

    // A second save keeps the row's identity, replaces child rows, revives a
    // locally trashed row and flags the photo when its address changed; a
    // photo still to fetch stays flagged.
    void resave()
    {
        QFETCH(bool, page);
        QFETCH(QString, newPhoto);
        QFETCH(int, markBefore);
        QFETCH(int, redownload);
        QJsonObject person = fixture("google_persons.json", "fullName");
        QVERIFY(m_parser.saveContactsPage(2, 1, QJsonArray{person}, db()));
        // The old time would show if the second save wrote created_at anew or replaced the row.
        // The deleted flag stands for a contact trashed locally, and the mark overwrites the 1
        // that the first save left.
        QVERIFY(sqlExec("UPDATE Contact SET created_at = '2001-01-01 00:00:00', is_deleted = 1, "
                        "re_download_avatar = ?",
                        {markBefore}, kConn));
        const QString before = contactRow("people/c3", "id, created_at");

        // Null removes the whole key, as when the service reports no photo at all.
        if (newPhoto.isNull())
            person.remove("photos");
        else
            person.insert("photos", QJsonArray{QJsonObject{{"url", newPhoto}}});
        // The fixture has two phones; a single new one shows that the old rows are removed and not
        // added to.
        person.insert("phoneNumbers", QJsonArray{QJsonObject{{"value", "999"}, {"type", "home"}}});
        QVERIFY(page ? m_parser.saveContactsPage(2, 1, QJsonArray{person}, db())
                     : m_parser.parseAndSaveContact(2, 1, person, db()));
        // The same id matters beyond this row, as the child tables refer to it through contact_id.
        QCOMPARE(contactRow("people/c3", "id, created_at"), before);
        QCOMPARE(contactRow("people/c3", "is_deleted, re_download_avatar"), QString("0|%1").arg(redownload));
        QCOMPARE(childRows("PhoneNumbers", "phone_number", "people/c3"), QStringList{"999"});
        // The address did not change and must be there once, not twice.
        QCOMPARE(childRows("Addresses", "city", "people/c3"), QStringList{"Springfield"});
        QCOMPARE(scalar("SELECT COUNT(*) FROM Contact").toInt(), 1);
    }

    // Without "memberships" the single save keeps the contact's labels; a page
    // save replaces all four child tables of every saved person.
    void missingMembershipsKeepLabelsOnlyInSingleSave()
    {
        // This person has two stored labels, as the googleReader row "memberships" shows.
        const QJsonObject withLabels = fixture("google_persons.json", "memberships");
        QVERIFY(m_parser.saveContactsPage(1, 1, QJsonArray{withLabels}, db()));
        QJsonObject bare = withLabels;
        bare.remove("memberships");
        // Here the missing key is read as "not given", so both labels remain.
        QVERIFY(m_parser.parseAndSaveContact(1, 1, bare, db()));
        QCOMPARE(childRows("Labels", "label_name", "people/c6").size(), 2);
        // The same object through a page: the missing key now means no labels, and the two are
        // deleted.
        QVERIFY(m_parser.saveContactsPage(1, 1, QJsonArray{bare}, db()));
        QCOMPARE(childRows("Labels", "label_name", "people/c6"), QStringList{});
    }

    void pageEdgeCases()
    {
        // An empty page opens no transaction.
        QVERIFY(m_parser.saveContactsPage(1, 1, QJsonArray{}, db()));
        // SQLite refuses to begin a transaction inside another, so this would fail if the empty
        // page had left one open.
        QVERIFY(db().transaction());
        QVERIFY(db().commit());

        // The same id twice: the later element's children; no element without an id is stored.
        QJsonObject first{{"resourceName", "people/dup"},
                          {"emailAddresses", QJsonArray{QJsonObject{{"value", "old@example.org"}}}}};
        QJsonObject second{{"resourceName", "people/dup"},
                           {"emailAddresses", QJsonArray{QJsonObject{{"value", "new@example.org"}}}}};
        QJsonObject noId{{"names", QJsonArray{QJsonObject{{"displayName", "Nobody"}}}}};
        // The 42 and the object without id do not fail the page; they are passed over. Both
        // e-mails of the doubled id must not end up side by side.
        QVERIFY(m_parser.saveContactsPage(1, 1, QJsonArray{first, 42, noId, second}, db()));
        QCOMPARE(childRows("Emails", "email", "people/dup"), QStringList{"new@example.org"});
        QCOMPARE(scalar("SELECT COUNT(*) FROM Contact").toInt(), 1);
        // A single save has nothing else to store, so the same missing id makes it fail, for
        // either cloud.
        QVERIFY(!m_parser.parseAndSaveContact(1, 1, noId, db()));
        QVERIFY(!m_parser.parseAndSaveContact(1, 7, QJsonObject{{"displayName", "x"}}, db()));
        // The contact itself is valid; it fails because 3 is neither of the two cloud types the
        // reader is given elsewhere.
        QVERIFY(!m_parser.parseAndSaveContact(1, 3, first, db()));
        QCOMPARE(scalar("SELECT COUNT(*) FROM Contact").toInt(), 1);
    }

    // A cloud id held by another account is neither moved nor changed.
    void otherAccountsRowIsNotTaken()
    {
        QVERIFY(sqlExec("INSERT INTO Contact (cloud_id, account_id, first_name) VALUES ('people/c3', 9, 'Theirs')",
                        {}, kConn));
        // The contact just inserted is the first in a fresh copy, so its id is 1.
        QVERIFY(sqlExec("INSERT INTO Emails (contact_id, email) VALUES (1, 'theirs@example.org')", {}, kConn));
        const QJsonObject person = fixture("google_persons.json", "fullName");
        // A Google page passes over the foreign id and still succeeds, whereas the single save
        // reports it, and a Graph page fails as a whole.
        QVERIFY(m_parser.saveContactsPage(2, 1, QJsonArray{person}, db()));
        QVERIFY(!m_parser.parseAndSaveContact(2, 1, person, db()));
        QCOMPARE(contactRow("people/c3", "account_id, first_name"), QString("9|Theirs"));
        QCOMPARE(childRows("Emails", "email", "people/c3"), QStringList{"theirs@example.org"});
        // The fixture has two phones, so a save that wrote children without checking the owner
        // would be caught here.
        QCOMPARE(scalar("SELECT COUNT(*) FROM PhoneNumbers").toInt(), 0);
    }

    // Each row breaks the save at another table, the contact itself or one of its children. The
    // texts match the fields of the bad person below; the comparison in the trigger minds case, so
    // "Boom" and "boom" each hit one field only.
    void failedStatementRollsBack_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("contact upsert") << "Contact" << "first_name" << "Boom";
        QTest::newRow("phone insert") << "PhoneNumbers" << "phone_number" << "boom";
        QTest::newRow("label insert") << "Labels" << "label_name" << "contactGroups/boom";
    }

    // A page with one failing statement leaves nothing of the page; a single save
    // with one leaves nothing of that contact, even inside a caller's transaction.
    void failedStatementRollsBack()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QJsonObject good = fixture("google_persons.json", "fullName");
        QVERIFY(m_parser.saveContactsPage(1, 1, QJsonArray{good}, db()));
        // The time of change belongs to the snapshot, since a rolled back page must not leave even
        // that behind.
        const QString before = contactRow("people/c3", "first_name, updated_at") +
                               childRows("PhoneNumbers", "phone_number", "people/c3").join(',');

        // Set only after the good contact is stored; from here on just the bad person runs into
        // it.
        addFailingTrigger(table, column, value);
        // A valid change placed before the bad element, so there is something the page has to
        // undo.
        QJsonObject changed = good;
        changed.insert("names", QJsonArray{QJsonObject{{"givenName", "Changed"}}});
        QJsonObject bad{{"resourceName", "people/bad"},
                        {"names", QJsonArray{QJsonObject{{"givenName", "Boom"}}}},
                        {"phoneNumbers", QJsonArray{QJsonObject{{"value", "boom"}}}},
                        {"memberships", QJsonArray{QJsonObject{
                                            {"contactGroupMembership",
                                             QJsonObject{{"contactGroupResourceName", "contactGroups/boom"}}}}}}};
        QVERIFY(!m_parser.saveContactsPage(1, 1, QJsonArray{changed, bad}, db()));
        // The name "Changed" must be gone again, and the phones must be back, since a page save
        // replaces them too.
        QCOMPARE(contactRow("people/c3", "first_name, updated_at") +
                     childRows("PhoneNumbers", "phone_number", "people/c3").join(','),
                 before);
        QCOMPARE(scalar("SELECT COUNT(*) FROM Contact").toInt(), 1);

        // Now the caller owns the transaction. The failing contact may undo only its own
        // statements: rolling back everything would lose "people/ok", and keeping everything would
        // leave half of "people/bad".
        QVERIFY(db().transaction());
        QVERIFY(m_parser.parseAndSaveContact(1, 1, QJsonObject{{"resourceName", "people/ok"}}, db()));
        QVERIFY(!m_parser.parseAndSaveContact(1, 1, bad, db()));
        QVERIFY(db().commit());
        QCOMPARE(contactRow("people/ok", "account_id"), QString("1"));
        QCOMPARE(contactRow("people/bad", "account_id"), QString("no row"));
        // Looks for the phone by its number, as a row left without its contact could not be found
        // through the cloud id.
        QCOMPARE(scalar("SELECT COUNT(*) FROM PhoneNumbers WHERE phone_number = 'boom'").toInt(), 0);
    }

    void addGroupRecord()
    {
        const QString a = m_parser.addGroupRecord("Family", 1, db());
        // The id is thirteen or more digits, a slash and ten letters. It is shown on failure, as
        // it differs from run to run.
        QVERIFY2(QRegularExpression("^\\d{13,}/[a-zA-Z]{10}$").match(a).hasMatch(), qPrintable(a));
        // The same name in the same account gives back the stored id instead of a second group.
        QCOMPARE(m_parser.addGroupRecord("Family", 1, db()), a);
        // Names are compared with their case, and each account has its own groups, so three rows
        // are expected: Family and family in account 1, Family in account 2.
        const QString lower = m_parser.addGroupRecord("family", 1, db());
        const QString otherAccount = m_parser.addGroupRecord("Family", 2, db());
        QVERIFY(lower != a && otherAccount != a && !lower.isEmpty() && !otherAccount.isEmpty());
        QCOMPARE(scalar("SELECT COUNT(*) FROM Groups").toInt(), 3);

        // A failed insert gives an empty id, which a caller can tell from the pattern above.
        addFailingTrigger("Groups", "name", "Broken");
        QCOMPARE(m_parser.addGroupRecord("Broken", 1, db()), QString());
    }

    void saveGoogleGroup()
    {
        const QJsonObject group{{"resourceName", "contactGroups/abc"},
                                {"formattedName", "Friends"},
                                {"etag", "g1"},
                                {"memberCount", 4}};
        // A group sent with Graph's cloud type is refused with -1, and no row is written.
        QCOMPARE(m_parser.saveGoogleGroup(1, 7, group, db()), -1);
        QCOMPARE(scalar("SELECT COUNT(*) FROM Groups").toInt(), 0);
        QVERIFY(m_parser.saveGoogleGroup(1, 1, group, db()) > 0);
        QJsonObject renamed = group;
        renamed.insert("formattedName", "Close friends");
        renamed.remove("memberCount");
        // The update is held only to not being negative, the sign of a failure, while the insert
        // above must give a positive number.
        QVERIFY(m_parser.saveGoogleGroup(1, 1, renamed, db()) >= 0);
        // The name is replaced, and a count that is missing is stored as 0 instead of keeping the
        // old 4. Joining with || gives NULL as soon as one part is NULL, so this also proves that
        // the 0 is really stored.
        QCOMPARE(scalar("SELECT name || '/' || etag || '/' || member_count FROM Groups").toString(),
                 QString("Close friends/g1/0"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM Groups").toInt(), 1);
    }

    void singleValueAndDelete()
    {
        // The accounts from openCopy would disturb the counts below, so the test starts with two
        // of its own.
        QVERIFY(sqlExec("DELETE FROM Account", {}, kConn));
        QVERIFY(sqlExec("INSERT INTO Account (account, group_sync_token) VALUES ('a@example.org', NULL), "
                        "('b@example.org', 'gtok')",
                        {}, kConn));
        QCOMPARE(m_parser.querySingleValue("Account", "group_sync_token", "account", "b@example.org", db()),
                 QVariant("gtok"));
        // A row that is found but holds NULL gives a valid, null variant; no matching row, or a
        // statement that fails, gives an invalid one. Callers can tell the first case from the
        // other two, but not those two from each other.
        const QVariant nullValue = m_parser.querySingleValue("Account", "group_sync_token", "account", "a@example.org", db());
        QVERIFY(nullValue.isValid() && nullValue.isNull());
        QVERIFY(!m_parser.querySingleValue("Account", "id", "account", "nobody", db()).isValid());
        QVERIFY(!m_parser.querySingleValue("NoSuchTable", "id", "account", "x", db()).isValid());
        // A value with SQL in it is only ever a value.
        QVERIFY(!m_parser.querySingleValue("Account", "id", "account", "x' OR '1'='1", db()).isValid());

        // The whole text is compared with the column, matches no account and deletes nothing,
        // which still counts as success.
        QVERIFY(m_parser.deleteRecord("Account", "account", "x' OR '1'='1", db()));
        QCOMPARE(scalar("SELECT COUNT(*) FROM Account").toInt(), 2);
        QVERIFY(m_parser.deleteRecord("Account", "account", "a@example.org", db()));
        // Deleting what is already gone succeeds as well; the missing table below gives false
        // because its statement cannot run.
        QVERIFY(m_parser.deleteRecord("Account", "account", "a@example.org", db()));
        QCOMPARE(scalar("SELECT COUNT(*) FROM Account").toInt(), 1);
        QVERIFY(!m_parser.deleteRecord("NoSuchTable", "id", 1, db()));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included last, as the
// class with Q_OBJECT is declared in this file.
QTEST_GUILESS_MAIN(TestContactParser)
#include "tst_contactparser.moc"
