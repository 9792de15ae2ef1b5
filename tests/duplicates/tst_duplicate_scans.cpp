/*
 * Runs the duplicate and problem scans, numbered 1 to 15, against a small contact database and
 * pins what they count, list and log. Each run starts with an environment and engine of its own,
 * fills the tables through the fixture, then asks either a local DuplicateService or the
 * WCloudServer facade. Most tests call querySummary before queryDetails, because the listings
 * follow choices made by the summary: the compared name parts and the identical groups to leave
 * out. Results are reduced to short id texts so that expectations can be written as literals. The
 * last test looks at query plans instead of results.
 */
#include "DuplicatesFixture.h"
#include "TestEnv.h"

#include "DuplicateService.h"
#include "WCloudServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace DuplicatesFixture;

using CountMap = QMap<int, int>;
// Lets the map be a QTest data column. The alias is needed by the macro: a bare QMap<int, int>
// contains a comma, which the preprocessor would read as two arguments.
Q_DECLARE_METATYPE(CountMap)

namespace {

// A listing as comparable texts: a group row gives its sorted member ids, a
// contact row its id; rows ordered by their first id.
QStringList rowKeys(const QList<QVariantMap>& rows)
{
    QStringList keys;
    // The presence of duplicate_ids decides the kind of row. Member ids are sorted inside the text
    // because the order in which a query joins them is not part of what the tests check.
    for (const QVariantMap& row : rows)
        keys << (row.contains("duplicate_ids") ? sortedIdText(row.value("duplicate_ids").toString())
                                               : row.value("id").toString());
    // Compares only the number before the first comma, as an integer: "901,902" comes before
    // "1001,1002", which a text sort would turn around. Rows with the same first id keep the order
    // of the query.
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return a.section(',', 0, 0).toInt() < b.section(',', 0, 0).toInt();
    });
    return keys;
}

// Returns the first match, or an empty map when no row matches. Checks on a missing row then
// compare against null values and fail with a message instead of crashing.
QVariantMap rowWith(const QList<QVariantMap>& rows, const QString& column, const QVariant& value)
{
    for (const QVariantMap& row : rows) {
        if (row.value(column) == value)
            return row;
    }
    return {};
}

// Text that does not parse, or that holds no array, also comes back as an empty array. Where
// entries are expected, checking the size therefore proves that the text was readable too.
QJsonArray jsonArray(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).array();
}

// Sorted, so callers compare who is in the group and not the order of the records. A record
// without a numeric id shows up as 0.
QList<int> idsOfRecords(const QJsonArray& records)
{
    QList<int> ids;
    for (const QJsonValue& r : records)
        ids << r.toObject().value("id").toInt();
    return sortedInts(ids);
}

// Each row reads "contact_id/query_type" in the order of the table's id: "3/9" means that contact
// 3 is ignored for scan 9.
QStringList ignoredRows()
{
    QStringList rows;
    QSqlQuery q("SELECT contact_id, query_type FROM IgnoredContacts ORDER BY id");
    while (q.next())
        rows << QString("%1/%2").arg(q.value(0).toString(), q.value(1).toString());
    return rows;
}

// Loops of a plan whose inner side is a full scan: each outer row would read
// the whole inner table again.
QStringList nestedScans(QSqlDatabase db, const QString& sql, const QVariantMap& binds, QString* error)
{
    QSqlQuery q(db);
    // With this prefix SQLite describes how it would run the statement and does not run it, so the
    // tables may hold any amount of data.
    if (!q.prepare("EXPLAIN QUERY PLAN " + sql)) {
        *error = q.lastError().text();
        return {};
    }
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        q.bindValue(it.key(), it.value());
    if (!q.exec()) {
        *error = q.lastError().text();
        return {};
    }
    // Loops of one join share a parent id and are listed from the outermost inwards. The first
    // loop under a parent may be a scan; a scan after it is an inner one. "SCAN a, SEARCH b"
    // passes, "SCAN a, SCAN b" reports the second.
    QSet<int> parentsWithLoop;
    QStringList bad;
    while (q.next()) {
        // The plan's columns are id, parent, an unused one and the detail text, hence 1 and 3.
        const int parent = q.value(1).toInt();
        const QString detail = q.value(3).toString();
        const bool scan = detail.startsWith("SCAN ");
        // Other plan rows, such as the one for a temporary B-tree used for sorting, are not loops
        // and must not count as the outer side.
        if (!scan && !detail.startsWith("SEARCH "))
            continue;
        if (scan && parentsWithLoop.contains(parent))
            bad << detail;
        parentsWithLoop.insert(parent);
    }
    return bad;
}

} // namespace

// Qt Test runs every private slot as a test, except init(), cleanup() and the slots ending in
// _data. Those supply the rows for the test of the same name, which runs once per row with init()
// before and cleanup() after it. No row can therefore see contacts or log lines left by another.
class TestDuplicateScans : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The new environment is built before reset() would drop an old one. cleanup() empties the
        // pointer first, so that two environments do not exist side by side.
        m_env.reset(new TestEnv);
        m_server = m_env->startEngine();
        QVERIFY(m_server);
    }

    void cleanup()
    {
        // The server pointer is cleared along with the environment it came from; this class never
        // deletes the server itself.
        m_env.reset();
        m_server = nullptr;
    }

    // The count is the number of listed rows, not of contacts. Scans that compare contacts give
    // one text per group, the others one id per row.
    void scanMatrix_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("1 same name") << 1 << 1 << QStringList{"101,102"};
        QTest::newRow("2 identical contacts") << 2 << 1 << QStringList{"201,202"};
        QTest::newRow("3 incomplete name") << 3 << 2 << QStringList{"301", "401"};
        QTest::newRow("4 blank name") << 4 << 1 << QStringList{"302"};
        QTest::newRow("5 invalid phone or e-mail") << 5 << 5 << QStringList{"501", "503", "504", "505", "509"};
        // The same contact is listed twice here, so the count is 2 although only contact 601 is
        // affected.
        QTest::newRow("6 phone twice in a contact") << 6 << 2 << QStringList{"601", "601"};
        QTest::newRow("7 e-mail twice in a contact") << 7 << 2 << QStringList{"701", "703"};
        QTest::newRow("8 address twice in a contact") << 8 << 1 << QStringList{"801"};
        QTest::newRow("9 phone shared by contacts") << 9 << 1 << QStringList{"901,902"};
        QTest::newRow("10 e-mail shared by contacts") << 10 << 1 << QStringList{"1001,1002"};
        QTest::newRow("11 unusual prefix") << 11 << 1 << QStringList{"1104"};
        QTest::newRow("12 unusual suffix") << 12 << 1 << QStringList{"1203"};
        QTest::newRow("13 blank in first name") << 13 << 1 << QStringList{"1301"};
        QTest::newRow("14 company without job title") << 14 << 1 << QStringList{"1401"};
        QTest::newRow("15 empty notes") << 15 << 2 << QStringList{"1501", "1502"};
    }

    void scanMatrix()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        QFETCH(QStringList, rows);
        QVERIFY(buildScanMatrix());

        // The local service works on the data that the fixture just wrote, without going through
        // the engine's settings.
        DuplicateService service;
        const CountMap counts = service.querySummary(1, allScansOn(), defaultFullName());
        // The fallback of -1 keeps a scan that is missing from the map apart from one that ran and
        // found nothing.
        QCOMPARE(counts.value(type, -1), count);
        QCOMPARE(rowKeys(service.queryDetails(1, type)), rows);
        // A failing query looks like an empty result to the caller, so the log has to be checked
        // as well.
        QVERIFY(!m_env->logText().contains("Query failed"));
    }

    void summarySwitches_data()
    {
        QTest::addColumn<QJsonObject>("conflicts");
        QTest::addColumn<CountMap>("expected");

        // Scan 15 is absent because the defaults leave it off. Whole maps are compared, so a scan
        // that is off must have no entry at all; an entry with 0 would fail.
        const CountMap defaults = {{1, 1}, {2, 1},  {3, 2},  {4, 1},  {5, 5},  {6, 2},  {7, 2},
                                   {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}};
        QTest::newRow("all off") << allScansOff() << CountMap();
        QTest::newRow("shipped defaults") << defaultConflicts() << defaults;

        QJsonObject some = allScansOff();
        some.insert("unusual_suffix", true);
        some.insert("empty_notes", true);
        // A missing switch counts as off: there is no entry for scan 1 in the expected map.
        some.remove("duplicate_name");
        QTest::newRow("two on, one key missing") << some << CountMap{{12, 1}, {15, 2}};

        // An empty list and a missing list mean the same: nothing is accepted. Both counts then
        // rise from 1 with the usual lists to 4.
        QJsonObject emptyLists = allScansOff();
        emptyLists.insert("unusual_prefix", true);
        emptyLists.insert("unusual_suffix", true);
        emptyLists.insert("allow_prefix", QJsonArray());
        emptyLists.remove("allow_suffix");
        QTest::newRow("no accepted prefix or suffix") << emptyLists << CountMap{{11, 4}, {12, 4}};
    }

    void summarySwitches()
    {
        QFETCH(QJsonObject, conflicts);
        QFETCH(CountMap, expected);
        QVERIFY(buildScanMatrix());
        DuplicateService service;
        QCOMPARE(service.querySummary(1, conflicts, defaultFullName()), expected);
    }

    // Through the facade: the engine's settings and the rescan that forgets every
    // account's ignore list.
    void facadeSummary_data()
    {
        // The facade keys its counts by text, "1" to "14", where the service uses integers.
        QTest::addColumn<bool>("showIgnore");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<int>("ignoredLeft");

        // Without showIgnore the nine ignore entries of the matrix survive and go on hiding
        // contacts.
        QTest::newRow("defaults") << false
                                  << QVariantMap{{"1", 1},  {"2", 1},  {"3", 2},  {"4", 1},  {"5", 5},
                                                 {"6", 2},  {"7", 2},  {"8", 1},  {"9", 1},  {"10", 1},
                                                 {"11", 1}, {"12", 1}, {"13", 1}, {"14", 1}}
                                  << 9;
        // With the ignore list emptied, scans 3, 4, 5, 6, 8 and 14 each find one more row. Scan 9
        // stays at 1 because its extra contact joins a group that is already counted.
        QTest::newRow("showIgnore") << true
                                    << QVariantMap{{"1", 1},  {"2", 1},  {"3", 3},  {"4", 2},  {"5", 6},
                                                   {"6", 3},  {"7", 2},  {"8", 2},  {"9", 1},  {"10", 1},
                                                   {"11", 1}, {"12", 1}, {"13", 1}, {"14", 2}}
                                    << 0;
    }

    void facadeSummary()
    {
        QFETCH(bool, showIgnore);
        QFETCH(QVariantMap, expected);
        QFETCH(int, ignoredLeft);
        QVERIFY(buildScanMatrix());

        QCOMPARE(m_server->query_duplicate_summary(1, showIgnore), expected);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM IgnoredContacts").toInt(), ignoredLeft);
        // The count cannot show the change in scan 9, so the members are compared: 903 has joined
        // 901 and 902.
        if (showIgnore) {
            const QVariantList groups = m_server->query_duplicate_details(1, 9);
            QCOMPARE(groups.size(), 1);
            QCOMPARE(sortedIdText(groups.at(0).toMap().value("duplicate_ids").toString()), QString("901,902,903"));
        }
    }

    void comparedNameParts_data()
    {
        QTest::addColumn<QJsonObject>("fullName");
        QTest::addColumn<QStringList>("groups");

        QTest::newRow("first, middle, last") << defaultFullName() << QStringList{"101,102"};
        // A part set to false is left out just like a part that is not named. Contact 106 has the
        // first name of 101 and 102 but another last name, so it joins only when last names are
        // not compared.
        QTest::newRow("first only") << QJsonObject{{"first_name", true}, {"last_name", false}}
                                    << QStringList{"101,102,106"};
        QTest::newRow("last only") << QJsonObject{{"last_name", true}} << QStringList{"101,102"};
        // Compared name parts must match exactly, unlike the accepted prefixes, where letter case
        // and a trailing dot do not matter.
        QTest::newRow("prefix only: Dr, Dr. and dr differ") << QJsonObject{{"prefix", true}} << QStringList{};
        // Only known part names have an effect. The group is the same as for the first name alone,
        // and the log check in the test shows that the odd key did not break the statement.
        QTest::newRow("unknown keys ignored")
            << QJsonObject{{"first_name", true}, {"nickname", true}, {"x) OR 1=1 OR (y", true}}
            << QStringList{"101,102,106"};
    }

    void comparedNameParts()
    {
        QFETCH(QJsonObject, fullName);
        QFETCH(QStringList, groups);
        QVERIFY(buildScanMatrix());
        DuplicateService service;
        // Only the summary receives the name parts. The listing on the next line has to use the
        // same ones, so both calls need the same service and this order.
        QCOMPARE(service.querySummary(1, allScansOn(), fullName).value(1), groups.size());
        QCOMPARE(rowKeys(service.queryDetails(1, 1)), groups);
        QVERIFY(!m_env->logText().contains("Query failed"));
    }

    // With every part off there is nothing to compare by, and the query fails. Callers still get a
    // count of 0, not a missing entry, and an empty listing; the failure shows only in the log.
    void noComparedNamePartFindsNothing()
    {
        QVERIFY(buildScanMatrix());
        DuplicateService service;
        QCOMPARE(service.querySummary(1, allScansOn(), QJsonObject{{"first_name", false}}).value(1, -1), 0);
        QVERIFY(service.queryDetails(1, 1).isEmpty());
        QVERIFY(m_env->logText().contains("Query failed"));
    }

    void groupRowsCarryTheirMembers()
    {
        QVERIFY(buildScanMatrix());
        DuplicateService service;
        // One summary serves all the listings below. They take value(0), which is an empty map
        // when a listing is empty, so a missing group fails the comparisons.
        service.querySummary(1, allScansOn(), defaultFullName());

        // Shared phone: the number, both members, their lists with is_primary.
        const QVariantMap phone = service.queryDetails(1, 9).value(0);
        QCOMPARE(phone.value("phone_number").toString(), QString("5559000001"));
        const QJsonArray phoneMembers = jsonArray(phone.value("records_json"));
        QCOMPARE(idsOfRecords(phoneMembers), (QList<int>{901, 902}));
        const QJsonObject first = phoneMembers.at(0).toObject();
        QCOMPARE(first.value("account_id").toInt(), 1);
        QCOMPARE(first.value("phone_numbers").toArray().size(), 1);
        QVERIFY(first.value("phone_numbers").toArray().at(0).toObject().contains("is_primary"));

        // Shared e-mail: the address and each member's own entry.
        const QVariantMap email = service.queryDetails(1, 10).value(0);
        QCOMPARE(email.value("email").toString(), QString("share@x.com"));
        QJsonArray emailMembers = jsonArray(email.value("records_json"));
        QCOMPARE(idsOfRecords(emailMembers), (QList<int>{1001, 1002}));
        // The flag belongs to the member's own entry and not to the shared address: it is 1 for
        // contact 1001 and 0 for 1002.
        for (const QJsonValue& m : emailMembers) {
            const QJsonObject entry = m.toObject().value("emails").toArray().at(0).toObject();
            QCOMPARE(entry.value("is_primary").toInt(), m.toObject().value("id").toInt() == 1001 ? 1 : 0);
        }

        // Identical contacts: null texts become empty texts, addresses included.
        const QVariantMap identical = service.queryDetails(1, 2).value(0);
        const QJsonArray identicalMembers = jsonArray(identical.value("records_json"));
        QCOMPARE(idsOfRecords(identicalMembers), (QList<int>{201, 202}));
        const QJsonObject member = identicalMembers.at(0).toObject();
        // QJsonValue(QString()) is an empty JSON string, not a JSON null, so this checks that a
        // missing nickname became "". The birthday is not converted and stays null.
        QCOMPARE(member.value("nickname"), QJsonValue(QString()));
        QVERIFY(member.value("birthday").isNull());
        QCOMPARE(member.value("addresses").toArray().at(0).toObject().value("street").toString(),
                 QString("1 Main St"));
        QCOMPARE(member.value("phone_numbers").toArray().at(0).toObject().value("type").toString(),
                 QString("mobile"));

        // Same name: names of the group and lists without is_primary.
        const QVariantMap name = service.queryDetails(1, 1).value(0);
        QCOMPARE(name.value("first_name").toString(), QString("Ann"));
        QCOMPARE(name.value("last_name").toString(), QString("Lee"));
        const QJsonArray nameMembers = jsonArray(name.value("records_json"));
        QCOMPARE(idsOfRecords(nameMembers), (QList<int>{101, 102}));
        // A member without e-mail addresses has an empty list, with no entry of null values in it.
        QCOMPARE(nameMembers.at(0).toObject().value("emails").toArray(), QJsonArray());
    }

    void invalidEntriesListedOncePerContact()
    {
        QVERIFY(buildScanMatrix());
        DuplicateService service;
        service.querySummary(1, allScansOn(), defaultFullName());
        const QList<QVariantMap> rows = service.queryDetails(1, 5);

        // Two bad numbers and two bad addresses: two entries each, no cross product.
        const QVariantMap both = rowWith(rows, "id", 509);
        QCOMPARE(both.value("first_name").toString(), QString("F509"));
        const QJsonArray phones = jsonArray(both.value("phone_numbers"));
        const QJsonArray emails = jsonArray(both.value("emails"));
        // Joining both tables directly would pair each number with each address and give 2 x 2 = 4
        // entries per list. The size shows this; the texts alone are checked afterwards.
        QCOMPARE(phones.size(), 2);
        QCOMPARE(emails.size(), 2);
        // Inside an entry the number is stored under "phone_numbers", the same key as the list
        // around it, while the address is under "email".
        QStringList numbers, addresses;
        for (const QJsonValue& p : phones)
            numbers << p.toObject().value("phone_numbers").toString();
        for (const QJsonValue& e : emails)
            addresses << e.toObject().value("email").toString();
        // The order inside the lists is not fixed by the test, so both sides are compared sorted.
        numbers.sort();
        addresses.sort();
        QCOMPARE(numbers, (QStringList{"5551234#", "abc1234"}));
        QCOMPARE(addresses, (QStringList{"a@@b.com", "nobody"}));

        // Only the invalid number of 501, and no placeholder e-mail entry.
        const QVariantMap phoneOnly = rowWith(rows, "id", 501);
        QCOMPARE(jsonArray(phoneOnly.value("emails")), QJsonArray());
        const QJsonArray bad = jsonArray(phoneOnly.value("phone_numbers"));
        QCOMPARE(bad.size(), 1);
        QCOMPARE(bad.at(0).toObject().value("phone_numbers").toString(), QString("123456"));
        QCOMPARE(bad.at(0).toObject().value("type").toString(), QString("mobile"));
    }

    // A merge or a trash outside the scans changes the identical groups; the next
    // summary must stop leaving out contacts that are no longer in one.
    void identicalGroupsRecomputedEverySummary()
    {
        QVERIFY(buildScanMatrix());
        DuplicateService service;
        service.querySummary(1, allScansOn(), defaultFullName());
        // As long as 201 and 202 form an identical group they are left out here. Contact 203,
        // which shares their number, has no partner then and is not listed either.
        QCOMPARE(rowKeys(service.queryDetails(1, 9)), QStringList{"901,902"});

        // Changes the table directly, so the service gets no notice and can learn of it only by
        // looking again in the next summary.
        QVERIFY(sqlExec("UPDATE Contact SET is_deleted = 1 WHERE id = 202"));
        service.querySummary(1, allScansOn(), defaultFullName());
        // With 202 in the trash, 201 is alone and no longer identical to anyone. It becomes
        // available to the other scans and pairs with 203 by phone, e-mail and name.
        QVERIFY(service.queryDetails(1, 2).isEmpty());
        QCOMPARE(rowKeys(service.queryDetails(1, 9)), (QStringList{"201,203", "901,902"}));
        QCOMPARE(rowKeys(service.queryDetails(1, 10)), (QStringList{"201,203", "1001,1002"}));
        QCOMPARE(rowKeys(service.queryDetails(1, 1)), (QStringList{"101,102", "201,203"}));
    }

    // The count compares plain values, the listing values with their types.
    void identicalCountIgnoresTypes()
    {
        // The two contacts differ only in the type of their one e-mail address, "home" against
        // "work".
        for (int id : {31, 32}) {
            QVERIFY(addContact(id, 1, {{"first_name", "Di"}, {"last_name", "Ro"}}));
            QVERIFY(addEmail(id, "di@ro.org", id == 31 ? "home" : "work"));
        }
        DuplicateService service;
        // The count of 1 next to an empty listing is expected: the same pair is identical to the
        // count and different to the listing.
        QCOMPARE(service.querySummary(1, allScansOn(), defaultFullName()).value(2), 1);
        QVERIFY(service.queryDetails(1, 2).isEmpty());
    }

    // An accepted prefix or suffix matches whatever its letter case and with
    // or without a trailing dot, on either side; other dots count.
    void acceptedIgnoresTrailingDotAndCase_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("dot stored") << "Dr." << "Dr" << false;
        QTest::newRow("dot accepted") << "Prof" << "Prof." << false;
        QTest::newRow("case") << "MS." << "Ms" << false;
        QTest::newRow("other letters") << "Drs" << "Dr" << true;
        // Only the last dot is dropped: "Ph.D." is compared as "ph.d" and "PhD" as "phd", so they
        // differ and the contact is flagged.
        QTest::newRow("inner dots") << "Ph.D." << "PhD" << true;
    }

    void acceptedIgnoresTrailingDotAndCase()
    {
        QFETCH(QString, stored);
        QFETCH(QString, accepted);
        QFETCH(bool, flagged);
        // The same text goes into prefix and suffix, so one contact checks both scans under the
        // same rule.
        QVERIFY(addContact(51, 1, {{"prefix", stored}, {"suffix", stored}}));
        QJsonObject conflicts = allScansOff();
        conflicts.insert("unusual_prefix", true);
        conflicts.insert("unusual_suffix", true);
        conflicts.insert("allow_prefix", QJsonArray{accepted});
        conflicts.insert("allow_suffix", QJsonArray{accepted});
        DuplicateService service;
        const int n = flagged ? 1 : 0;
        // A scan that is on but finds nothing has an entry with 0, unlike a scan that is off,
        // which has none.
        QCOMPARE(service.querySummary(1, conflicts, defaultFullName()), (CountMap{{11, n}, {12, n}}));
        QCOMPARE(service.queryDetails(1, 11).size(), n);
        QCOMPARE(service.queryDetails(1, 12).size(), n);
    }

    // Accepted prefixes and suffixes are values, whatever characters they hold.
    void acceptedListsAreValues()
    {
        // Pasted into a statement, the quote in this text would end the string and the rest would
        // run as SQL. Bound as a value it simply equals the stored prefix.
        const QString odd = "O'Neil'); DELETE FROM Contact; --";
        QVERIFY(addContact(41, 1, {{"prefix", odd}, {"suffix", odd}}));
        QVERIFY(addContact(42, 1, {{"prefix", "Rev"}, {"suffix", "Sr"}}));
        QJsonObject conflicts = allScansOff();
        conflicts.insert("unusual_prefix", true);
        conflicts.insert("unusual_suffix", true);
        // The list also holds a number. It must neither break the query nor keep the text beside
        // it from matching.
        conflicts.insert("allow_prefix", QJsonArray{odd, 7});
        conflicts.insert("allow_suffix", QJsonArray{odd});
        DuplicateService service;
        // Contact 41 is accepted by its exact text, which leaves only 42 with "Rev" and "Sr".
        QCOMPARE(service.querySummary(1, conflicts, defaultFullName()), (CountMap{{11, 1}, {12, 1}}));
        QCOMPARE(rowKeys(service.queryDetails(1, 11)), QStringList{"42"});
        QCOMPARE(rowKeys(service.queryDetails(1, 12)), QStringList{"42"});
        // Both contacts are still there, so no part of the odd text was executed.
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Contact").toInt(), 2);
    }

    void detailsOfAnUnknownScan_data()
    {
        QTest::addColumn<int>("type");
        // 0 and 16 lie just outside the valid range of 1 to 15.
        QTest::newRow("0") << 0;
        QTest::newRow("16") << 16;
        QTest::newRow("-1") << -1;
    }

    void detailsOfAnUnknownScan()
    {
        QFETCH(int, type);
        QVERIFY(buildScanMatrix());
        // An unknown number gives an empty list and a log line, not an error the caller must
        // handle. The matrix is filled first, so the emptiness does not come from an empty
        // database.
        QVERIFY(m_server->query_duplicate_details(1, type).isEmpty());
        QVERIFY(m_env->logText().contains(QString("Invalid query type:%1").arg(type)));
    }

    void facadeDetailsAreRowMaps()
    {
        QVERIFY(buildScanMatrix());
        // The facade wraps each row as a map inside a QVariantList, so toMap() must give back the
        // columns under their names.
        const QVariantList rows = m_server->query_duplicate_details(1, 13);
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.at(0).toMap();
        QCOMPARE(row.value("id").toInt(), 1301);
        QCOMPARE(row.value("first_name").toString(), QString("Mary Ann"));
        QVERIFY(row.contains("is_favorites"));
    }

    // Consecutive rows with equal texts, empty texts, NULL, a text that
    // extends the one before and texts beyond ASCII, repeated too: each row
    // keeps its own values, a NULL stays NULL, an empty text
    // stays empty and every character is read back as stored.
    void contactRowsKeepTheirValues()
    {
        // The order of the rows matters: neighbours repeat a value, switch between "" and NULL, or
        // go from "Ops" to "Ops ". A reader that reused the previous row's value after too weak a
        // comparison would mix them up. The fifth character outside the basic plane takes four
        // bytes in UTF-8.
        const struct
        {
            int id;
            QVariant notes;
            QVariant title;
            QString last;
        } stored[] = {{1501, QString(""), QString("Eng"), "Same"},
                      {1502, QVariant(), QString("Eng"), "Same"},
                      {1503, QString(""), QVariant(), QString::fromUtf8("Ñúñez \xF0\x9F\x98\x80")},
                      {1504, QVariant(), QString("Ops"), QString::fromUtf8("Zoë")},
                      {1505, QString(""), QString("Ops "), QString::fromUtf8("Zoë")}};
        for (const auto& c : stored)
            QVERIFY(addContact(c.id, 1, {{"notes", c.notes}, {"job_title", c.title}, {"last_name", c.last}}));
        DuplicateService service;
        // No summary runs before this listing. All five contacts have empty or NULL notes, so scan
        // 15 returns every one of them.
        const QList<QVariantMap> rows = service.queryDetails(1, 15);
        QCOMPARE(rows.size(), 5);
        for (const auto& c : stored) {
            const QVariantMap row = rowWith(rows, "id", c.id);
            // No first name was passed to addContact; the fixture supplies "F" and the id, here
            // "F1501" for the first contact.
            QCOMPARE(row.value("first_name").toString(), QString("F%1").arg(c.id));
            QCOMPARE(row.value("last_name").toString(), c.last);
            // Null has to be compared on its own, because toString() gives an empty text for NULL
            // and for "" alike.
            QCOMPARE(row.value("notes").isNull(), c.notes.isNull());
            QCOMPARE(row.value("job_title").isNull(), c.title.isNull());
            QCOMPARE(row.value("job_title").toString(), c.title.toString());
        }
    }

    void ignoreContacts_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("logged");

        QTest::newRow("one id") << "7" << true << QStringList{"7/4"} << QStringList{};
        // One usable id is enough for success. The log shows the item as it was split off, blank
        // included: " x" gives "input: x", while "x" below gives "input:x".
        QTest::newRow("bad item skipped")
            << "3, x,5" << true << QStringList{"3/4", "5/4"} << QStringList{"Invalid integer in input: x"};
        QTest::newRow("blanks around ids") << " 12 ,13 " << true << QStringList{"12/4", "13/4"} << QStringList{};
        // Empty text still counts as one item that is no number. Nothing is inserted, and the
        // result is false.
        QTest::newRow("empty text") << "" << false << QStringList{}
                                    << QStringList{"Invalid integer in input:", "nothing ignored"};
        // Only commas separate ids, so ";1" is a single bad item and contact 1 is not ignored.
        QTest::newRow("no number at all") << "x,;1" << false << QStringList{}
                                          << QStringList{"Invalid integer in input:x", "Invalid integer in input:;1"};
    }

    void ignoreContacts()
    {
        QFETCH(QString, ids);
        QFETCH(bool, result);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, logged);
        QCOMPARE(m_server->ignore_duplicate_contacts(ids, 4), result);
        QCOMPARE(ignoredRows(), rows);
        const QString log = m_env->logText();
        // The message names the missing log line, which a plain QVERIFY in a loop would not show.
        for (const QString& line : logged)
            QVERIFY2(log.contains(line), qPrintable(line));
    }

    // One refused insert undoes the others: a group is never half ignored.
    void ignoreIsAllOrNothing()
    {
        // This older entry must survive the failure below: only the inserts of the failing call
        // are undone.
        QVERIFY(ignore(1, 2));
        // RAISE(ABORT) cancels only the insert that fired the trigger and leaves earlier ones of
        // the transaction in place. If 3 disappears as well, the service itself has rolled back. A
        // temporary trigger exists only on the connection that created it, so the service has to
        // use that same connection.
        QVERIFY(sqlExec("CREATE TEMP TRIGGER refuse_five BEFORE INSERT ON IgnoredContacts "
                        "WHEN NEW.contact_id = 5 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        DuplicateService service;
        QVERIFY(!service.ignoreContacts("3,5,6", 9));
        QCOMPARE(ignoredRows(), QStringList{"1/2"});
        QVERIFY(m_env->logText().contains("Failed to insert contact_id: 5. Error:"));

        // A second call on the same service shows that the failed one left no transaction open.
        // The trigger is still there, but no longer meets contact 5.
        QVERIFY(service.ignoreContacts("3,6", 9));
        QCOMPARE(ignoredRows(), (QStringList{"1/2", "3/9", "6/9"}));
    }

    // The plans stay linear in the account size: no full scan on the inner side
    // of a loop, with the shipped planner statistics and without any.
    void queryPlans_data()
    {
        QTest::addColumn<bool>("statistics");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("list");
        // Gives 2 x 15 x 2 = 60 rows, with names such as "no statistics scan 9 count".
        for (bool statistics : {true, false}) {
            for (int type = 1; type <= 15; ++type) {
                for (bool list : {true, false}) {
                    const QByteArray name = QString("%1 scan %2 %3")
                                                .arg(statistics ? "statistics" : "no statistics")
                                                .arg(type)
                                                .arg(list ? "list" : "count")
                                                .toUtf8();
                    QTest::newRow(name.constData()) << statistics << type << list;
                }
            }
        }
    }

    void queryPlans()
    {
        QFETCH(bool, statistics);
        QFETCH(int, type);
        QFETCH(bool, list);

        // Works on a copy of the template, so removing the statistics does not touch the database
        // of the running engine.
        const QString path = m_env->root() + "/plans.db";
        QVERIFY(TestEnv::copyTemplate(path));
        // SQLite loads the statistics together with the schema when a connection first needs it.
        // They are therefore deleted through a separate connection that is closed before the
        // planning one opens.
        if (!statistics) {
            QSqlDatabase strip = QSqlDatabase::addDatabase("QSQLITE", "strip");
            strip.setDatabaseName(path);
            QVERIFY(strip.open());
            QVERIFY(sqlExec("DELETE FROM sqlite_stat1", {}, "strip"));
            strip.close();
        }
        // Runs after the handle in the block above is gone, since Qt warns when a connection still
        // in use is removed. When statistics are kept, no such connection exists and the call does
        // nothing.
        QSqlDatabase::removeDatabase("strip");
        {
            // The extra block ends the life of this handle before the connection is removed below.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "plans");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            // Confirms the precondition; otherwise both halves of the matrix could test the same
            // plans unnoticed.
            QCOMPARE(sqlScalar("SELECT COUNT(*) > 0 FROM sqlite_stat1", {}, "plans").toBool(), statistics);

            DuplicateService service;
            // The summary hands the scan settings to the service before the statement is built.
            // The service supplies the text and the bind values, and the copied database only
            // explains them.
            service.querySummary(1, allScansOn(), defaultFullName());
            QVariantMap binds;
            const QString sql = service.scanStatementForTesting(1, type, list, binds);
            QString error;
            const QStringList bad = nestedScans(db, sql, binds, &error);
            // Checked before the list of scans: nestedScans also returns an empty list when it
            // fails, which would pass as a good plan.
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(bad.isEmpty(), qPrintable(bad.join(" | ")));
            db.close();
        }
        QSqlDatabase::removeDatabase("plans");
    }

private:
    // Owns the environment of the current run; m_server is only borrowed and is valid between
    // init() and cleanup().
    std::unique_ptr<TestEnv> m_env;
    WCloudServer* m_server = nullptr;
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because a Q_OBJECT class declared in a .cpp file needs its generated code in the same
// unit.
QTEST_GUILESS_MAIN(TestDuplicateScans)
#include "tst_duplicate_scans.moc"
