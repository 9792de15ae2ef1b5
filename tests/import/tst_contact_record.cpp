/*
 * Checks three things about a contact record: that a change to it breaks equality, which name it
 * shows, and when an address counts as empty. The equality test is driven by a table of small
 * functions, each changing one member of a copy that was equal until then. The name test fills a
 * record from six texts and compares the answers of hasName() and shownName(). No state is shared,
 * so the tests can run in any order.
 */
#include "ContactRecord.h"

#include <QtTest>

#include <functional>

using Change = std::function<void(ContactRecord&)>;
// Lets Qt Test keep the functions in a data column, which needs a type known to the meta-type
// system.
Q_DECLARE_METATYPE(Change)

class TestContactRecord : public QObject
{
    Q_OBJECT

private slots:
    // Equality is what the readers' tests and the merge of a page rest on:
    // every member takes part in it.
    void everyMemberCounts_data()
    {
        QTest::addColumn<Change>("change");
        // The rows that write to index 0 of a list rely on everyMemberCounts() giving that list an
        // entry. A new value must also differ from the base record's: the phone number goes from
        // "1" to "2", the e-mail kind from "home" to "work".
        const QList<QPair<const char*, Change>> changes = {
            {"id", [](ContactRecord& r) { r.id = 7; }},
            {"cloud_id", [](ContactRecord& r) { r.cloud_id = "people/c1"; }},
            {"etag", [](ContactRecord& r) { r.etag = "e"; }},
            {"first_name", [](ContactRecord& r) { r.first_name = "x"; }},
            {"last_name", [](ContactRecord& r) { r.last_name = "x"; }},
            {"middle_name", [](ContactRecord& r) { r.middle_name = "x"; }},
            {"display_name", [](ContactRecord& r) { r.display_name = "x"; }},
            {"nickname", [](ContactRecord& r) { r.nickname = "x"; }},
            {"prefix", [](ContactRecord& r) { r.prefix = "x"; }},
            {"suffix", [](ContactRecord& r) { r.suffix = "x"; }},
            {"organization", [](ContactRecord& r) { r.organization = "x"; }},
            {"job_title", [](ContactRecord& r) { r.job_title = "x"; }},
            {"birthday", [](ContactRecord& r) { r.birthday = "2000-01-02"; }},
            {"notes", [](ContactRecord& r) { r.notes = "x"; }},
            {"home_url", [](ContactRecord& r) { r.home_url = "x"; }},
            {"e-mail kind", [](ContactRecord& r) { r.emails[0].type = "work"; }},
            {"e-mail primary", [](ContactRecord& r) { r.emails[0].primary = true; }},
            {"phone number", [](ContactRecord& r) { r.phone_numbers[0].number = "2"; }},
            {"address state", [](ContactRecord& r) { r.addresses[0].state = "x"; }},
            {"address postal code", [](ContactRecord& r) { r.addresses[0].postal_code = "x"; }},
            {"address country", [](ContactRecord& r) { r.addresses[0].country = "x"; }},
            {"address kind", [](ContactRecord& r) { r.addresses[0].type = "x"; }},
            {"label source", [](ContactRecord& r) { r.labels[0].source = "x"; }},
            {"photo bytes", [](ContactRecord& r) { r.photo.data = "\x89PNG"; }},
            {"photo address", [](ContactRecord& r) { r.photo.url = "https://x"; }},
            {"favourite", [](ContactRecord& r) { r.favorite = true; }},
            {"deleted", [](ContactRecord& r) { r.deleted = true; }},
        };
        for (const auto& c : changes)
            QTest::newRow(c.first) << c.second;
    }
    void everyMemberCounts()
    {
        QFETCH(Change, change);
        ContactRecord a;
        a.emails = {{"a@example.org", "home"}};
        a.phone_numbers = {{"1", "mobile"}};
        a.addresses = {{"1 Main St", "Springfield", "", "", "", "home"}};
        a.labels = {{"contactGroups/a", "google"}};
        ContactRecord b = a;
        // Shows that the untouched copy is equal, so the inequality after change() can come only
        // from that one member.
        QVERIFY(a == b);
        change(b);
        QVERIFY(a != b);
    }

    void names_data()
    {
        QTest::addColumn<QStringList>("parts"); // prefix, first, middle, last, suffix, display
        QTest::addColumn<bool>("hasName");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing") << QStringList{"", "", "", "", "", ""} << false << "";
        QTest::newRow("display name wins") << QStringList{"Dr.", "Ada", "", "King", "", "Ada L."} << true << "Ada L.";
        // The empty middle name must leave no second blank: "Dr.", "Ada", "", "King", "PhD" gives
        // "Dr. Ada King PhD".
        QTest::newRow("parts without gaps")
            << QStringList{"Dr.", "Ada", "", "King", "PhD", ""} << true << "Dr. Ada King PhD";
        QTest::newRow("last name only") << QStringList{"", "", "", "Weiß", "", ""} << true << QStringLiteral("Weiß");
        QTest::newRow("suffix only") << QStringList{"", "", "", "", "Jr.", ""} << true << "Jr.";
    }
    void names()
    {
        QFETCH(QStringList, parts);
        QFETCH(bool, hasName);
        QFETCH(QString, shown);
        ContactRecord r;
        // The indexes follow the column's order, and at() needs the entry to exist, so each row
        // must list all six texts, empty ones included.
        r.prefix = parts.at(0);
        r.first_name = parts.at(1);
        r.middle_name = parts.at(2);
        r.last_name = parts.at(3);
        r.suffix = parts.at(4);
        r.display_name = parts.at(5);
        r.organization = "Acme"; // a company is no name
        QCOMPARE(r.hasName(), hasName);
        // With the organization set on each row, the "nothing" row also shows that the company
        // does not step in: the shown name stays empty.
        QCOMPARE(r.shownName(), shown);
    }

    // The kind alone makes no address.
    void addressWithOnlyAKindIsEmpty()
    {
        ContactAddress a;
        a.type = "home";
        QVERIFY(a.isEmpty());
        // One part with text is enough, here the postal code without street or city.
        a.postal_code = "0150";
        QVERIFY(!a.isEmpty());
    }
};


// Runs under QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestContactRecord)
#include "tst_contact_record.moc"
