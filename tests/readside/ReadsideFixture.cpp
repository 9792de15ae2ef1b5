/*
 * Fills the test database with a small fixed set of accounts, contacts and their details, adds
 * bulk contacts on request, and turns results into plain integer lists that tests can compare in
 * order. build() writes the accounts first, then the contacts, then the rows that refer to them by
 * fixed id. Bulk contacts go into the same tables, so their id range must stay clear of the fixed
 * ids, which end at 31.
 */
#include "ReadsideFixture.h"

#include "models/ContactsManage.h"
#include "TestEnv.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Names are QVariant so that a row can hold SQL NULL (kNull) as well as an empty string; contacts
// 3 and 6 differ in just that.
struct ContactRow
{
    int id;
    int account;
    QVariant first;
    QVariant last;
    QVariant organization;
    const char* created;
    const char* updated;
    int favourite;
    int deleted;
};

bool insertContact(const ContactRow& c)
{
    // Values are bound, not pasted into the statement, so the quotes in O'Brien and in the last
    // name of contact 25 are stored as plain text.
    return sqlExec("INSERT INTO Contact (id, account_id, first_name, last_name, organization, created_at,"
                   " updated_at, is_favorites, is_deleted, cloud_id) VALUES (?,?,?,?,?,?,?,?,?,?)",
                   {c.id, c.account, c.first, c.last, c.organization, QString::fromLatin1(c.created),
                    QString::fromLatin1(c.updated), c.favourite, c.deleted, QStringLiteral("cloud-%1").arg(c.id)});
}

const QVariant kNull;

} // namespace

bool ReadsideFixture::build()
{
    bool ok = true;
    ok &= sqlExec("INSERT INTO Account (id, account, cloud_id) VALUES (1,'a@example.com',1),"
                  " (2,'b@example.com',7), (3,'c@example.com',1)");

    // In account 3 no two dates in a column are equal, so each date order has one right answer:
    // ascending by created_at gives 3, 5, 1, 7, 2, 8, 6, 4, and by updated_at 2, 4, 6, 8, 3, 7, 5,
    // 1.
    const ContactRow rows[] = {
        // Account 3: names with digits, symbols, letter case, a non-ASCII letter and no names.
        {1, 3, "anna", "Zorn", "beta", "2024-01-03", "2024-02-08", 0, 0},
        {2, 3, "Bob", "adams", "Alpha", "2024-01-05", "2024-02-01", 0, 0},
        {3, 3, "1abc", kNull, kNull, "2024-01-01", "2024-02-05", 0, 0},
        {4, 3, "#tag", "", "gamma", "2024-01-08", "2024-02-02", 0, 0},
        {5, 3, kNull, "Zed", "delta", "2024-01-02", "2024-02-07", 0, 0},
        {6, 3, "", "", "Omega", "2024-01-07", "2024-02-03", 0, 0},
        {7, 3, "bob", "Baker", "epsilon", "2024-01-04", "2024-02-06", 0, 0},
        {8, 3, QString::fromUtf8("\xc3\x89mile"), "Young", "zeta", "2024-01-06", "2024-02-04", 0, 0},
        // Account 1.
        {20, 1, "Anna", "Smith", kNull, "2024-01-01", "2024-01-01", 1, 0},
        {21, 1, "Ann", "Smith", kNull, "2024-01-01", "2024-01-01", 0, 0},
        {22, 1, "Carl", "Jones", kNull, "2024-01-01", "2024-01-01", 0, 0},
        {23, 1, "Dora", "Lee", kNull, "2024-01-01", "2024-01-01", 1, 0},
        {24, 1, "Eve", "O'Brien", kNull, "2024-01-01", "2024-01-01", 0, 0},
        {25, 1, "Bobby", "Tables'); DROP TABLE Contact;--", kNull, "2024-01-01", "2024-01-01", 0, 0},
        {26, 1, "Anna", "Trashed", kNull, "2024-01-01", "2024-03-01", 1, 1},
        {27, 1, "Gina", "Gone", kNull, "2024-01-01", "2024-03-05", 0, 1},
        // Account 2.
        {30, 2, "Anna", "Elsewhere", kNull, "2024-01-01", "2024-01-01", 1, 0},
        {31, 2, "Ann", "Deleted2", kNull, "2024-01-01", "2024-03-09", 0, 1},
    };
    for (const ContactRow& row : rows)
        ok &= insertContact(row);

    // The text "ann" is spread over the tables: contact 20 has it in the name, 22 only in an email
    // and 23 only in a street, while 26 is deleted and 30 belongs to account 2.
    ok &= sqlExec("INSERT INTO Emails (contact_id, email, type) VALUES"
                  " (20,'anna@example.com','home'), (20,'anna2@example.com','work'),"
                  " (22,'carl@annex.example','work'), (26,'anna@trash.example','home'),"
                  " (30,'anna@else.example','home')");
    ok &= sqlExec("INSERT INTO PhoneNumbers (contact_id, phone_number, type) VALUES (24,'555-0100','mobile')");
    ok &= sqlExec("INSERT INTO Addresses (contact_id, street, city, country) VALUES"
                  " (23,'Annagatan 5','Oslo','Norway'), (30,'Annagatan 9','Bergen','Norway')");
    ok &= sqlExec("INSERT INTO Groups (api_group_id, account_id, name) VALUES"
                  " ('contactGroups/friends',1,'Friends'), ('contactGroups/starred',1,'Starred'),"
                  " ('contactGroups/family',1,'Family'), ('contactGroups/work',2,'Work')");
    // Labels hold the api_group_id, not the display name. Friends is on 20, 22, 26 and 30, but
    // only 20 and 22 are undeleted contacts of account 1.
    ok &= sqlExec("INSERT INTO Labels (contact_id, label_name) VALUES"
                  " (20,'contactGroups/friends'), (22,'contactGroups/friends'), (26,'contactGroups/friends'),"
                  " (30,'contactGroups/friends'), (20,'contactGroups/starred')");
    return ok;
}

bool ReadsideFixture::addBulkContacts(int accountId, int count, int firstId)
{
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction())
        return false;
    bool ok = true;
    {
        QSqlQuery contact, email;
        ok &= contact.prepare("INSERT INTO Contact (id, account_id, first_name, last_name, cloud_id)"
                              " VALUES (?,?,?,?,?)");
        ok &= email.prepare("INSERT INTO Emails (contact_id, email, type) VALUES (?,?,'home')");
        for (int i = 0; ok && i < count; ++i) {
            const int id = firstId + i;
            contact.addBindValue(id);
            contact.addBindValue(accountId);
            contact.addBindValue(QStringLiteral("First%1").arg(i));
            // Last names repeat every 97 contacts: i = 0 and i = 97 both give Last0, with
            // different first names.
            contact.addBindValue(QStringLiteral("Last%1").arg(i % 97));
            contact.addBindValue(QStringLiteral("bulk-%1").arg(id));
            ok &= contact.exec();
            email.addBindValue(id);
            email.addBindValue(QStringLiteral("person%1@example.com").arg(id));
            ok &= email.exec();
        }
    }
    // commit() stands on the left so that it runs and ends the transaction even when ok is already
    // false. Both queries are destroyed by then.
    return db.commit() && ok;
}

QList<int> idsOf(const ContactsManage& source)
{
    QList<int> ids;
    for (int row = 0; row < source.count(); ++row)
        ids << source.contactAt(row)->id();
    return ids;
}

QList<int> intsOf(const QVariantList& values)
{
    QList<int> out;
    // A value that is no number becomes 0 here.
    for (const QVariant& v : values)
        out << v.toInt();
    return out;
}
