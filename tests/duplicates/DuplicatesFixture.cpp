/*
 * Fills the test database with contacts and their phones, e-mails, addresses, labels and ignore
 * marks, and supplies the matching settings objects. Each insert helper reports success as a bool,
 * and callers chain them with &&, so the first failure stops the rest. The scan matrix is built
 * from these helpers, with ids grouped by scan number. The settings variants all derive from the
 * one with every scan on, so a new scan key is added there.
 */
#include "DuplicatesFixture.h"

#include "TestEnv.h"

#include <QJsonArray>

#include <algorithm>

namespace DuplicatesFixture {

// Starts from default columns and lets fields replace or extend them. The defaults give each
// contact a name of its own and non-empty notes, so rows do not resemble each other unless a
// caller asks for it. Column names go into the SQL text as they are; only the values are bound.
bool addContact(int id, int accountId, const QVariantMap& fields, bool trashed)
{
    QVariantMap row = {{"id", id},
                       {"account_id", accountId},
                       {"cloud_id", QString("people/c%1").arg(id)},
                       {"first_name", QString("F%1").arg(id)},
                       {"last_name", QString("L%1").arg(id)},
                       {"notes", "n"},
                       {"is_deleted", trashed ? 1 : 0}};
    // insert replaces an existing key, so a default is overridden rather than listed twice.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        row.insert(it.key(), it.value());
    QStringList marks;
    // One mark per column: seven defaults plus, say, a prefix make eight.
    for (int i = 0; i < row.size(); ++i)
        marks << "?";
    // keys() and values() of a QMap both follow key order, which keeps each value under its own
    // column.
    return sqlExec(QString("INSERT INTO Contact (%1) VALUES (%2)").arg(row.keys().join(','), marks.join(',')),
                   row.values());
}

bool addPhone(int contactId, const QString& number, const QString& type, int isPrimary)
{
    return sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, ?, ?)",
                   {contactId, number, type, isPrimary});
}

bool addEmail(int contactId, const QString& email, const QString& type, int isPrimary)
{
    return sqlExec("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, ?, ?)",
                   {contactId, email, type, isPrimary});
}

// State and country are fixed, so addresses can differ only in the arguments. The street is a
// QVariant so that a null one can be stored as NULL.
bool addAddress(int contactId, const QVariant& street, const QString& city, const QString& postalCode,
                const QString& type)
{
    return sqlExec("INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) "
                   "VALUES (?, ?, ?, 'ST', ?, 'US', ?)",
                   {contactId, street, city, postalCode, type});
}

bool addLabel(int contactId, const QString& labelName, const QString& source)
{
    return sqlExec("INSERT INTO Labels (contact_id, label_name, source) VALUES (?, ?, ?)",
                   {contactId, labelName, source});
}

// queryType is the scan number used in buildScanMatrix; a contact ignored for one scan stays
// visible to the others.
bool ignore(int contactId, int queryType)
{
    return sqlExec("INSERT INTO IgnoredContacts (contact_id, query_type) VALUES (?, ?)", {contactId, queryType});
}

namespace {

// Contacts made here agree in name, notes, e-mail, phone number and address, and differ in id and
// cloud_id. The phone type is a parameter so that one contact can be made to differ in just that.
bool identicalBoKim(int id, int accountId, const QString& phoneType, bool trashed = false)
{
    return addContact(id, accountId, {{"first_name", "Bo"}, {"last_name", "Kim"}}, trashed)
           && addEmail(id, "bo@kim.org") && addPhone(id, "5551234567", phoneType)
           && addAddress(id, "1 Main St", "Town");
}

} // namespace

// The hundreds of an id name its scan: 501 belongs to scan 5, 1201 to scan 12. Since every step
// starts with ok &&, nothing more is inserted after a failure and the result is false. The scans
// all see the whole matrix, so a new row must be checked against the other groups too.
bool buildScanMatrix()
{
    const QVariant null;
    bool ok = true;
    // 1 same name: 101 + 102 (middle NULL vs ''); 103 ignored, 104 other account,
    // 105 trashed, 106 another last name. Nicknames keep them from being identical.
    const auto annLee = [](int id, const QVariantMap& more = {}) {
        // The nickname carries the id, so 101 gets A101 and 102 gets A102.
        QVariantMap fields = {{"first_name", "Ann"}, {"last_name", "Lee"}, {"nickname", QString("A%1").arg(id)}};
        // Applied last so that a caller can replace a base field, as 106 does with its last name.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            fields.insert(it.key(), it.value());
        return fields;
    };
    ok = ok && addContact(101, 1, annLee(101, {{"middle_name", null}}));
    ok = ok && addContact(102, 1, annLee(102, {{"middle_name", ""}}));
    ok = ok && addContact(103, 1, annLee(103)) && ignore(103, 1);
    // Ignored as well as in account 2, so account 1's ignore handling and account filter both meet
    // a foreign row.
    ok = ok && addContact(104, 2, annLee(104)) && ignore(104, 1);
    ok = ok && addContact(105, 1, annLee(105), true);
    ok = ok && addContact(106, 1, annLee(106, {{"last_name", "Lees"}}));
    // 2 identical: 201 + 202; 203 differs in a phone type; 206 other account; 207 trashed.
    ok = ok && identicalBoKim(201, 1, "mobile") && identicalBoKim(202, 1, "mobile");
    // 206 matches 201 and 202 in everything but the account.
    ok = ok && identicalBoKim(203, 1, "work") && identicalBoKim(206, 2, "mobile");
    ok = ok && identicalBoKim(207, 1, "mobile", true);
    // 3 incomplete and 4 blank names: 301 no last name; 302 no name part; 303 ignored
    // for 3; 401 only a suffix; 402 empty texts, ignored for 4.
    ok = ok && addContact(301, 1, {{"first_name", "Cleo"}, {"last_name", null}});
    ok = ok && addContact(302, 1, {{"first_name", null}, {"last_name", null}});
    ok = ok && addContact(303, 1, {{"first_name", "Eve"}, {"last_name", ""}}) && ignore(303, 3);
    ok = ok && addContact(401, 1, {{"first_name", null}, {"last_name", null}, {"suffix", "Jr"}});
    ok = ok && addContact(402, 1, {{"first_name", ""}, {"last_name", ""}}) && ignore(402, 4);
    // 5 invalid phone or e-mail.
    ok = ok && addContact(501, 1) && addPhone(501, "123456") && addPhone(501, "7654321", "home");
    ok = ok && addContact(502, 1) && addPhone(502, "1234567", "home") && addPhone(502, "12345678901234567890", "work")
         && addEmail(502, "ab@c.d");
    ok = ok && addContact(503, 1) && addPhone(503, "123456789012345678901");
    ok = ok && addContact(504, 1) && addEmail(504, "ab@c.");
    ok = ok && addContact(505, 1) && addEmail(505, "a b@x.com");
    ok = ok && addContact(506, 1) && addEmail(506, "x@gmail.com");
    ok = ok && addContact(507, 1) && addPhone(507, "+0012345678") && ignore(507, 5);
    // Several odd values of both kinds in one contact, which shows whether a contact is listed
    // once or once per bad value.
    ok = ok && addContact(509, 1) && addPhone(509, "abc1234") && addPhone(509, "5551234#", "work")
         && addEmail(509, "nobody") && addEmail(509, "a@@b.com", "work");
    // 510 and 511 carry the same six-digit number as 501, one in another account and one in the
    // trash.
    ok = ok && addContact(510, 2) && addPhone(510, "123456");
    ok = ok && addContact(511, 1, {}, true) && addPhone(511, "123456");
    // 6 a number twice in one contact: 601 repeats two numbers; 603 ignored for 6.
    ok = ok && addContact(601, 1);
    // Four rows make two repeated pairs, so a result per contact differs from a result per number.
    for (const char* number : {"5556000001", "5556000001", "5556000002", "5556000002"})
        ok = ok && addPhone(601, number);
    // Two different numbers, the near miss for this scan.
    ok = ok && addContact(602, 1) && addPhone(602, "5556000003") && addPhone(602, "5556000004");
    ok = ok && addContact(603, 1) && addPhone(603, "5556000005") && addPhone(603, "5556000005") && ignore(603, 6);
    // 7 an e-mail address twice in one contact; 702 differs in letter case; 703 is
    // ignored for 8 only, so 7 still lists it.
    ok = ok && addContact(701, 1) && addEmail(701, "dup@x.com") && addEmail(701, "dup@x.com", "work");
    ok = ok && addContact(702, 1) && addEmail(702, "a@x.com") && addEmail(702, "A@x.com");
    // Repeats both an e-mail and an address, so the ignore mark for 8 can be seen to act on that
    // scan alone.
    ok = ok && addContact(703, 1) && addEmail(703, "d3@x.com") && addEmail(703, "d3@x.com")
         && addAddress(703, "2 Elm", "City") && addAddress(703, "2 Elm", "City") && ignore(703, 8);
    // 8 a postal address twice: 801; 802 differs in city; 803 has no street.
    ok = ok && addContact(801, 1) && addAddress(801, "3 Oak", "Ville") && addAddress(801, "3 Oak", "Ville");
    // Same street, postal code and type; the city alone separates the two rows.
    ok = ok && addContact(802, 1) && addAddress(802, "4 Pine", "Ville") && addAddress(802, "4 Pine", "Burg");
    ok = ok && addContact(803, 1) && addAddress(803, null, "Ville") && addAddress(803, null, "Ville");
    // 9 a number shared: 901 + 902; 903 ignored, 904 other account; 905 and 906
    // share only an empty number.
    for (int id : {901, 902, 903})
        ok = ok && addContact(id, 1) && addPhone(id, "5559000001");
    // 903 shares its number with 901 and 902, so the group still has two members once it is left
    // out.
    ok = ok && ignore(903, 9);
    ok = ok && addContact(904, 2) && addPhone(904, "5559000001");
    ok = ok && addContact(905, 1) && addPhone(905, "") && addContact(906, 1) && addPhone(906, "");
    // 10 an e-mail address shared: 1001 + 1002; 1003 trashed.
    ok = ok && addContact(1001, 1) && addEmail(1001, "share@x.com", "home", 1);
    ok = ok && addContact(1002, 1) && addEmail(1002, "share@x.com", "work");
    ok = ok && addContact(1003, 1, {}, true) && addEmail(1003, "share@x.com");
    // 11, 12 prefixes and suffixes outside the accepted lists.
    ok = ok && addContact(1101, 1, {{"prefix", "Dr."}}) && addContact(1102, 1, {{"prefix", "Dr"}});
    ok = ok && addContact(1103, 1, {{"prefix", "dr"}}) && addContact(1104, 1, {{"prefix", "Herr"}});
    ok = ok && addContact(1105, 2, {{"prefix", "Herr"}});
    // The same pattern for allow_suffix, which holds Jr but neither Jr. nor CPA.
    ok = ok && addContact(1201, 1, {{"suffix", "Jr."}}) && addContact(1202, 1, {{"suffix", "Jr"}});
    ok = ok && addContact(1203, 1, {{"suffix", "CPA"}});
    // 13 a blank inside the first name; 1304 trashed.
    ok = ok && addContact(1301, 1, {{"first_name", "Mary Ann"}}) && addContact(1302, 1, {{"first_name", "MaryAnn"}});
    ok = ok && addContact(1304, 1, {{"first_name", "Mary Ann"}}, true);
    // 14 a company without a job title; 1404 ignored.
    ok = ok && addContact(1401, 1, {{"organization", "Acme"}, {"job_title", null}});
    ok = ok && addContact(1402, 1, {{"organization", "Acme"}, {"job_title", "CEO"}});
    ok = ok && addContact(1403, 1, {{"organization", ""}, {"job_title", ""}});
    // No job_title is passed, so the column keeps whatever the table gives it by default.
    ok = ok && addContact(1404, 1, {{"organization", "Acme"}}) && ignore(1404, 14);
    // 15 empty notes; a single blank is not empty.
    ok = ok && addContact(1501, 1, {{"notes", null}}) && addContact(1502, 1, {{"notes", ""}});
    ok = ok && addContact(1503, 1, {{"notes", " "}}) && addContact(1504, 2, {{"notes", null}});
    return ok;
}

QJsonObject defaultConflicts()
{
    QJsonObject conflicts = allScansOn();
    conflicts.insert("empty_notes", false);
    return conflicts;
}

// The base of the other conflict settings. The scan switches are bools and the two accepted lists
// are arrays, a difference allScansOff relies on.
QJsonObject allScansOn()
{
    QJsonObject conflicts;
    // Listed in the order of the scan numbers in buildScanMatrix, from duplicate_name as 1 to
    // empty_notes as 15.
    for (const char* key :
         {"duplicate_name", "duplicate_contact", "incomplete_name", "blank_name", "invalid_phone_or_email",
          "duplicate_phones_in_single_contact", "duplicate_emails_in_single_contact",
          "duplicate_addresses_in_single_contact", "duplicate_phones_in_multiple_contacts",
          "duplicate_emails_in_multiple_contacts", "unusual_prefix", "unusual_suffix", "blank_space_in_first_name",
          "company_no_job_title", "empty_notes"})
        conflicts.insert(key, true);
    // Scans 11 and 12 of the matrix depend on these spellings; adding "Dr." here, for instance,
    // would turn 1101 into an accepted prefix.
    conflicts.insert("allow_prefix",
                     QJsonArray::fromStringList({"1LT", "1ST", "2LT", "2ND", "3RD", "Adm", "Admiral", "Cardinal",
                                                 "Capt", "Captain", "CDR", "Chief", "Col", "Colonel", "Count", "Cpt",
                                                 "Doctor", "Dr", "Gen", "General", "LCDR", "Lord", "Lt", "LTC", "LTG",
                                                 "LTJG", "Maj", "Major", "MG", "Mr", "Mrs", "Ms", "Pastor", "Prof",
                                                 "Professor", "Rep", "Reverend", "Sen", "Senator", "Sir"}));
    conflicts.insert("allow_suffix",
                     QJsonArray::fromStringList({"2nd", "3rd", "4th", "5th", "6th", "BA", "DDS", "ESQ", "I", "II",
                                                 "III", "IV", "IX", "Jr", "Junior", "MA", "MD", "MS", "PhD", "Sr",
                                                 "V", "VI", "VII", "VIII", "X"}));
    return conflicts;
}

QJsonObject allScansOff()
{
    QJsonObject conflicts = allScansOn();
    // keys() returns a separate list, so changing the object inside the loop does not disturb the
    // iteration.
    for (const QString& key : conflicts.keys()) {
        // Skips the two arrays, which would otherwise be overwritten with false.
        if (conflicts.value(key).isBool())
            conflicts.insert(key, false);
    }
    return conflicts;
}

QJsonObject defaultFullName()
{
    return {{"first_name", true}, {"middle_name", true}, {"last_name", true}, {"prefix", false}, {"suffix", false}};
}

// Takes its argument by value, so the caller's list keeps its order. Repeated values are kept,
// which makes a doubled id show up in a comparison.
QList<int> sortedInts(QList<int> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

// Sorts as numbers, not as text: "1002,901" becomes "901,1002", where a text sort would leave 1002
// first. A part that is not a number counts as 0, so an empty string gives "0".
QString sortedIdText(const QString& ids)
{
    QList<int> values;
    for (const QString& part : ids.split(','))
        values << part.toInt();
    QStringList out;
    for (int v : sortedInts(values))
        out << QString::number(v);
    return out.join(',');
}

} // namespace DuplicatesFixture
