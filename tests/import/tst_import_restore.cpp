/*
 * Stores a handful of contacts once, some in the trash and some not, then asks loadDeletedContacts
 * for chosen ids and checks which contacts return and what they hold. initTestCase has to succeed
 * first, because it inserts the rows and files their ids in m_ids under short names. The test
 * functions share that data and add no rows of their own. Selection cases are written with names,
 * which idText turns into ids before the call and m_ids turns back afterwards.
 */
#include "DeletedContacts.h"
#include "ExportFixture.h"
#include "ImportCompare.h"
#include "TestEnv.h"

#include <QtTest>

using namespace fixture;

namespace {

const int kAccount = 1;
const int kOtherAccount = 2;

bool addLabel(int contactId, const QString& name, const QString& source)
{
    return sqlExec("INSERT INTO Labels (contact_id, label_name, source) VALUES (?, ?, ?)", {contactId, name, source});
}

} // namespace

class TestImportRestore : public QObject
{
    Q_OBJECT

    TestEnv m_env;
    // Filled in initTestCase. Looking up a misspelt name with [] would not fail but insert that
    // name with id 0.
    QMap<QString, int> m_ids;

    // A part that is no key of m_ids passes through as written, so a row can mix real ids with
    // malformed text: with bare stored as 1, "bare,-1" becomes "1,-1". Empty parts are dropped.
    QString idText(const QString& names) const
    {
        QStringList out;
        for (const QString& name : names.split(',', Qt::SkipEmptyParts))
            out << (m_ids.contains(name.trimmed()) ? QString::number(m_ids.value(name.trimmed())) : name);
        return out.join(',');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_env.startEngine());
        // "full" goes in after "bare" so that its id is the larger one.
        m_ids["bare"] = addContact(kAccount, {{"first_name", "Bare"}, {"is_deleted", 1}});
        const int full = addContact(kAccount, {{"first_name", "Ada"},
                                               {"last_name", "Lovelace"},
                                               {"display_name", "Ada L."},
                                               {"organization", "Engines"},
                                               {"birthday", "1815-12-10"},
                                               {"notes", "line one\nline two"},
                                               {"home_url", "https://example.com/ada"},
                                               {"is_deleted", 1}});
        m_ids["full"] = full;
        QVERIFY(addEmail(full, "ada@example.com", "home"));
        // Has to run before the second addEmail: the update hits every e-mail the contact has at
        // that moment, and wholeContact expects only the first to be primary.
        QVERIFY(sqlExec("UPDATE Emails SET is_primary = 1 WHERE contact_id = ?", {full}));
        QVERIFY(addEmail(full, "ada@work.example", "work"));
        QVERIFY(addPhone(full, "+44 1", "mobile"));
        QVERIFY(addPhone(full, "+44 2", "home"));
        QVERIFY(addPhone(full, "+44 3", ""));
        QVERIFY(addAddress(full, {{"street", "12 St James's Sq"}, {"city", "London"}, {"country", "UK"},
                                  {"type", "home"}}));
        QVERIFY(addLabel(full, "contactGroups/friends", "google"));
        QVERIFY(addLabel(full, "contactGroups/starred", "google"));

        m_ids["cityOnly"] = addContact(kAccount, {{"first_name", "City"}, {"is_deleted", 1}});
        // Direct SQL gives three partial rows: an address with only a city, one with no address
        // part, and an e-mail with a type but no address. partialChildRows expects just the first
        // to survive.
        QVERIFY(sqlExec("INSERT INTO Addresses (contact_id, city) VALUES (?, 'Oslo')", {m_ids["cityOnly"]}));
        QVERIFY(sqlExec("INSERT INTO Addresses (contact_id) VALUES (?)", {m_ids["cityOnly"]}));
        QVERIFY(sqlExec("INSERT INTO Emails (contact_id, type) VALUES (?, 'home')", {m_ids["cityOnly"]}));

        // No is_deleted value is given here, and the selection rows rely on this contact not
        // counting as deleted.
        m_ids["live"] = addContact(kAccount, {{"first_name", "Live"}});
        m_ids["foreign"] = addContact(kOtherAccount, {{"first_name", "Foreign"}, {"is_deleted", 1}});
        // Iterating a QMap yields its values, here the ids. A failure in initTestCase stops the
        // test functions from running on incomplete data.
        for (int id : m_ids)
            QVERIFY(id > 0);
    }

    // Each child row comes back exactly once, in the order it was stored,
    // with the web page kept.
    void wholeContact()
    {
        const QList<ContactRecord> records = loadDeletedContacts(kAccount, QString::number(m_ids["full"]));
        // The comparison is exact, so keys count as well as values: the second e-mail has no
        // "primary" key and the address no state or postal code, while the third phone keeps its
        // empty type. Array order matters too.
        const QJsonArray expected{QJsonObject{
            {"id", m_ids["full"]},
            {"first_name", "Ada"},
            {"last_name", "Lovelace"},
            {"display_name", "Ada L."},
            {"organization", "Engines"},
            {"birthday", "1815-12-10"},
            {"notes", "line one\nline two"},
            {"home_url", "https://example.com/ada"},
            {"emails", QJsonArray{QJsonObject{{"value", "ada@example.com"}, {"type", "home"}, {"primary", true}},
                                  QJsonObject{{"value", "ada@work.example"}, {"type", "work"}}}},
            {"phone_numbers", QJsonArray{QJsonObject{{"value", "+44 1"}, {"type", "mobile"}},
                                         QJsonObject{{"value", "+44 2"}, {"type", "home"}},
                                         QJsonObject{{"value", "+44 3"}, {"type", ""}}}},
            {"addresses", QJsonArray{QJsonObject{
                              {"street", "12 St James's Sq"}, {"city", "London"}, {"country", "UK"}, {"type", "home"}}}},
            {"labels",
             QJsonArray{QJsonObject{{"label_name", "contactGroups/friends"}, {"source", "google"}},
                        QJsonObject{{"label_name", "contactGroups/starred"}, {"source", "google"}}}}}};
        const QJsonArray actual = compactRecords(records);
        if (actual != expected)
            qWarning().noquote() << pretty(actual);
        QCOMPARE(actual, expected);
    }

    // An address with a city but no street is kept; rows with nothing in
    // them (no address part, no e-mail address) are not.
    void partialChildRows()
    {
        const QList<ContactRecord> records = loadDeletedContacts(kAccount, QString::number(m_ids["cityOnly"]));
        // Checked before first(), which must not be called on an empty list.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().addresses.size(), 1);
        QCOMPARE(records.first().addresses.first().city, QStringLiteral("Oslo"));
        QCOMPARE(records.first().addresses.first().street, QString());
        QVERIFY(records.first().emails.isEmpty());
    }

    void selection_data()
    {
        QTest::addColumn<QString>("ids");      // names from initTestCase, or literal text
        QTest::addColumn<QString>("expected"); // names, in the order the records must come
        QTest::newRow("ascending id order") << "full,bare" << "bare,full";
        QTest::newRow("blanks and repeats") << " full , bare,full" << "bare,full";
        QTest::newRow("not in the trash") << "live" << "";
        QTest::newRow("another account's trash") << "foreign" << "";
        // Ids that match nothing in this account's trash are passed over one by one, whereas a
        // malformed entry, as in the last two rows, must empty the result although bare alone
        // would be found.
        QTest::newRow("trash among others") << "live,foreign,bare,999999" << "bare";
        QTest::newRow("no such contact") << "999999" << "";
        QTest::newRow("empty list") << "" << "";
        QTest::newRow("not a decimal id refuses the list") << "bare,1 OR 1=1" << "";
        QTest::newRow("negative id refuses the list") << "bare,-1" << "";
    }
    void selection()
    {
        QFETCH(QString, ids);
        QFETCH(QString, expected);
        QStringList got;
        const QList<ContactRecord> records = loadDeletedContacts(kAccount, idText(ids));
        // An id without a name is shown as its number, so an unexpected contact is visible in the
        // failed comparison.
        for (const ContactRecord& r : records)
            got << m_ids.key(r.id, QString::number(r.id));
        QCOMPARE(got.join(','), expected);
    }

    void bareContactHasEmptyLists()
    {
        const QList<ContactRecord> records = loadDeletedContacts(kAccount, QString::number(m_ids["bare"]));
        QCOMPARE(records.size(), 1);
        const ContactRecord& r = records.first();
        QVERIFY(r.addresses.isEmpty() && r.emails.isEmpty() && r.phone_numbers.isEmpty() && r.labels.isEmpty());
        QCOMPARE(r.id, m_ids["bare"]);
    }
};

QTEST_GUILESS_MAIN(TestImportRestore)
#include "tst_import_restore.moc"
