// Every duplicate and problem scan of one account, each beside its floor: the
// plainest correct statement for the same rows, written here by hand (no
// narrowing, no planner hints), with the same values bound, prepared and run,
// and its rows built as the scan returns them, a map from column name to value
// each (the scan's result), through the SQL driver. "stepped ms" is that
// statement alone, stepped through with every column read and nothing kept.
// The summary (every count) is set beside the hand-written count statements
// run one after the other, after the identical groups' ids that the name and
// shared-value counts leave out. A scan's "ms" (and the floor's) runs until
// the rows it returned are released again; "call ms" only until they are
// returned. Engine and floor run in pairs, alternated, three times; medians.
// "rows" and "floor rows" must agree.
//
//   bench_duplicates [contacts-in-account ...]     (default 25000 100000)
//
// The database always holds the largest size given: a smaller account shares
// it with a second account holding the rest, so 25000 runs in a database of
// 100000 contacts. The summary's growth row is measured once every size's
// database is built: each repetition runs the summary at the smallest and the
// largest size back to back (which goes first alternates), after one untimed
// run there; the row gives both sizes' medians of those runs.

#include "../BenchFiles.h"
#include "../BenchTable.h"
#include "DuplicateService.h"
#include "SearchIndex.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <random>

namespace {

const int kAccount = 1;
const int kOtherAccount = 2;

QJsonObject allScansOn()
{
    QJsonObject conflicts;
    for (const QString& key : DuplicateService::scanKeys()) {
        if (!key.isEmpty())
            conflicts.insert(key, true);
    }
    conflicts.insert("allow_prefix", QJsonArray::fromStringList({"Dr", "Mr", "Mrs", "Ms", "Prof", "Sir"}));
    conflicts.insert("allow_suffix", QJsonArray::fromStringList({"Jr", "Sr", "II", "III", "PhD", "MD"}));
    return conflicts;
}

QJsonObject fullName()
{
    return {{"first_name", true}, {"middle_name", true}, {"last_name", true}, {"prefix", false}, {"suffix", false}};
}

// Contacts with a realistic share of every problem the scans look for: names
// from small pools (so some repeat), exact copies, shared and repeated phones
// and e-mails, odd prefixes and suffixes, blanks, companies without titles.
// The name pools grow with the account (the same names per contact at every
// size): fixed pools filled up at 100,000 contacts, so a larger account had
// many more repeated names per contact and the scans' growth measured that.
class Filler
{
public:
    Filler(QSqlDatabase db, int accountSize)
        : m_db(db), m_contact(db), m_email(db), m_phone(db), m_address(db),
          m_lastNumbers(std::max(1, 20 * accountSize / 25000))
    {
        m_contact.prepare("INSERT INTO Contact (account_id, cloud_id, first_name, last_name, middle_name, "
                          "display_name, prefix, suffix, organization, job_title, notes, is_deleted) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        m_email.prepare("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, ?, ?)");
        m_phone.prepare("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, ?, ?)");
        m_address.prepare("INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)");
    }

    bool add(int accountId, int count)
    {
        static const QStringList firsts = {"Anna", "Bernd", "Chloé", "Dmitri", "Eve",  "Fatima", "Grégoire",
                                           "Hana", "Ivo",   "Jürgen", "Kemal", "Lena", "Mateo",  "Nora",
                                           "Oskar", "Priya", "Quentin", "Rosa", "Sven", "Tomás"};
        static const QStringList lasts = {"Smith", "Müller", "O'Neil", "Nguyen", "García", "Kowalski", "Lee", "Rossi",
                                          "Dubois", "Novak",  "Silva",  "Yilmaz", "Jensen", "Haddad",   "Kim", "Ivanova"};
        std::uniform_int_distribution<int> percent(0, 99);
        for (int i = 0; i < count; ++i) {
            const int serial = m_serial++;
            const bool copy = !m_last.isEmpty() && percent(m_rng) < 1;
            QVariantList v;
            if (copy) {
                v = m_last;
                v[1] = QString("people/b%1").arg(serial);
            } else {
                const int p = percent(m_rng);
                QString first = firsts.at(m_rng() % firsts.size()) + QString::number(m_rng() % 10);
                QString last = lasts.at(m_rng() % lasts.size()) + QString::number(m_rng() % m_lastNumbers);
                if (p < 2)
                    first.clear(), last.clear();  // blank name
                else if (p < 5)
                    last.clear();                 // incomplete name
                else if (p < 6)
                    first += " Marie";            // blank inside the first name
                const int q = percent(m_rng);
                const QString prefix = q < 8 ? "Dr" : q < 9 ? "Xyz" : "";
                const QString suffix = q > 95 ? "Jr" : q == 95 ? "Qq" : "";
                const bool company = percent(m_rng) < 30;
                v = {accountId, QString("people/b%1").arg(serial), first, last, percent(m_rng) < 20 ? "M." : "",
                     (first + " " + last).trimmed(), prefix, suffix,
                     company ? QString("Company %1").arg(m_rng() % 500) : QString(),
                     company && percent(m_rng) < 66 ? QString("Engineer") : QString(),
                     percent(m_rng) < 50 ? QString() : QString("met at the fair"), percent(m_rng) < 1 ? 1 : 0};
            }
            v[0] = accountId;
            for (int c = 0; c < v.size(); ++c)
                m_contact.bindValue(c, v.at(c));
            if (!m_contact.exec())
                return fail(m_contact);
            const qint64 id = m_contact.lastInsertId().toLongLong();

            if (copy) {
                // An exact copy: the same child rows as the contact it copies.
                for (const auto& child : m_lastChildren) {
                    QVariantList values = child.second;
                    values[0] = id;
                    if (!insert(*child.first, values))
                        return false;
                }
                continue;
            }
            m_lastChildren.clear();
            const QString email = QString("user%1@example.org").arg(serial);
            const QString phone = QString("+1 555 %1").arg(serial, 7, 10, QChar('0'));
            const int e = percent(m_rng);
            if (!child(m_email, {id, e < 1 ? QString("user%1.example.org").arg(serial) : email, "home", 1}))
                return false;
            if (e >= 1 && e < 3 && !child(m_email, {id, email, "work", 0}))  // the same e-mail twice
                return false;
            if (e >= 3 && e < 5 && !m_lastEmail.isEmpty() && !child(m_email, {id, m_lastEmail, "other", 0}))
                return false;
            const int f = percent(m_rng);
            if (!child(m_phone, {id, f < 1 ? QString("call me") : phone, "mobile", 1}))
                return false;
            if (f >= 1 && f < 3 && !child(m_phone, {id, phone, "work", 0}))
                return false;
            if (f >= 3 && f < 5 && !m_lastPhone.isEmpty() && !child(m_phone, {id, m_lastPhone, "home", 0}))
                return false;
            const int g = percent(m_rng);
            if (g < 40) {
                const QVariantList address = {id, QString("%1 Main St").arg(serial % 900), "Springfield", "IL",
                                              "62701", "US", "home"};
                if (!child(m_address, address) || (g < 1 && !child(m_address, address)))
                    return false;
            }
            m_last = v;
            m_lastEmail = email;
            m_lastPhone = phone;
        }
        return true;
    }

private:
    bool child(QSqlQuery& q, const QVariantList& values)
    {
        m_lastChildren.append({&q, values});
        return insert(q, values);
    }
    bool insert(QSqlQuery& q, const QVariantList& values)
    {
        for (int c = 0; c < values.size(); ++c)
            q.bindValue(c, values.at(c));
        return q.exec() || fail(q);
    }
    bool fail(const QSqlQuery& q)
    {
        QTextStream(stderr) << "fill failed: " << q.lastError().text() << "\n";
        return false;
    }

    QSqlDatabase m_db;
    QSqlQuery m_contact, m_email, m_phone, m_address;
    const int m_lastNumbers;
    std::mt19937 m_rng{2024};
    int m_serial = 0;
    QVariantList m_last;
    QString m_lastEmail, m_lastPhone;
    QList<QPair<QSqlQuery*, QVariantList>> m_lastChildren;
};

bool fill(int accountCount, int otherCount)
{
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery wipe(db);
    if (!wipe.exec("DELETE FROM Contact") || !wipe.exec("DELETE FROM IgnoredContacts"))
        return false;
    wipe.finish();
    if (!db.transaction())
        return false;
    {
        Filler filler(db, accountCount);
        // Interleaved, so the account's rows are spread over the table as
        // they are after several syncs.
        const int step = 500;
        int a = 0, o = 0;
        while (a < accountCount || o < otherCount) {
            const int na = std::min(step, accountCount - a), no = std::min(step, otherCount - o);
            if ((na > 0 && !filler.add(kAccount, na)) || (no > 0 && !filler.add(kOtherAccount, no))) {
                db.rollback();
                return false;
            }
            a += std::max(na, 0);
            o += std::max(no, 0);
        }
    }
    // As an engine commit leaves it: the search index up to date.
    return catchUpSearchIndex(db) && db.commit();
}

// The plainest correct statement of each scan, written by hand: what the
// scan must find, with no narrowing of its own. Lists give the rows the scan
// lists (with the same JSON records), counts the number the summary shows.
// The values bound are the scan's own (account, excluded ids, accepted lists).
#define NOT_IGNORED(type) " AND c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = " #type ")"
#define LIVE "c.account_id = :account_id AND c.is_deleted = 0"
#define EMPTY(col) "(" col " IS NULL OR " col " = '')"
#define BAD_PHONE(p)                                                                                          \
    "(" p ".phone_number IS NOT NULL AND " p ".phone_number != '' AND (LENGTH(TRIM(REPLACE(" p                   \
    ".phone_number, ' ', ''))) NOT BETWEEN 7 AND 20 OR " p ".phone_number LIKE '+00%' OR " p                     \
    ".phone_number GLOB '*[A-Za-z]*' OR " p ".phone_number GLOB '*[!@#$%&]*'))"
#define BAD_EMAIL(e)                                                                                          \
    "(" e ".email IS NOT NULL AND " e ".email != '' AND (" e ".email NOT LIKE '%@%' OR LENGTH(" e                \
    ".email) - LENGTH(REPLACE(" e ".email, '@', '')) != 1 OR INSTR(" e ".email, '@') < 2 OR LENGTH(" e          \
    ".email) - INSTR(" e ".email, '@') < 3 OR " e ".email GLOB '*[!#$%* &]*' OR INSTR(SUBSTR(" e                \
    ".email, INSTR(" e ".email, '@') + 1), '.') = 0))"
#define LIST_OF(table, alias, fields) "json((SELECT JSON_GROUP_ARRAY(JSON_OBJECT(" fields ")) FROM " table " " alias " WHERE " alias ".contact_id = c.id))"
#define RECORD_FIELDS                                                                                         \
    "'id', c.id, 'account_id', c.account_id, 'first_name', c.first_name, 'last_name', c.last_name, "           \
    "'middle_name', c.middle_name, 'display_name', c.display_name, 'nickname', c.nickname, "                   \
    "'organization', c.organization, 'job_title', c.job_title, 'birthday', c.birthday, 'notes', c.notes, "     \
    "'home_url', c.home_url"
#define IDENTICAL_KEY                                                                                         \
    "COALESCE(first_name,''), COALESCE(last_name,''), COALESCE(middle_name,''), COALESCE(display_name,''), "   \
    "COALESCE(nickname,''), COALESCE(organization,''), COALESCE(job_title,''), birthday, COALESCE(notes,''), " \
    "COALESCE(home_url,'')"
#define IDENTICAL_ROWS(emails, phones)                                                                        \
    "SELECT c.*, " emails " AS ej, " phones " AS pj, "                                                         \
    LIST_OF("Addresses", "a", "'street', a.street,'city', a.city,'state', a.state,'postal_code', a.postal_code," \
            "'country', a.country,'type', a.type") " AS aj FROM Contact c WHERE " LIVE NOT_IGNORED(2)            \
    " AND NOT (" EMPTY("first_name") " AND " EMPTY("last_name") ")"

#define SHARED_OWNERS(table, column, type)                                                                    \
    "(SELECT DISTINCT " column ", contact_id FROM " table " WHERE " column " != '') o JOIN Contact c ON c.id = "    \
    "o.contact_id WHERE " LIVE " AND c.id NOT IN (SELECT contact_id FROM IgnoredContacts WHERE query_type = " type    \
    ") AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids)) GROUP BY o." column " HAVING COUNT(*) > 1"
#define SHARED_LIST(table, column, type)                                                                      \
    "SELECT c.first_name, c.middle_name, c.last_name, c.display_name, GROUP_CONCAT(c.id) AS duplicate_ids, o." column \
    ", JSON_GROUP_ARRAY(JSON_OBJECT(" RECORD_FIELDS ", 'phone_numbers', "                                           \
    LIST_OF("PhoneNumbers", "p", "'phone_number', p.phone_number, 'type', p.type, 'is_primary', p.is_primary")    \
    ", 'emails', " LIST_OF("Emails", "e", "'email', e.email, 'type', e.type, 'is_primary', e.is_primary")           \
    ")) AS records_json FROM " SHARED_OWNERS(table, column, type)
#define SHARED_COUNT(table, column, type) "SELECT COUNT(*) FROM (SELECT 1 FROM " SHARED_OWNERS(table, column, type) ")"

struct Floor
{
    const char* list;
    const char* count;
};

const Floor kFloors[] = {
    {}, // scan numbers start at 1
    // 1: same first, last and middle name.
    {"SELECT c.first_name, c.middle_name, c.last_name, c.display_name, GROUP_CONCAT(c.id) AS duplicate_ids, "
     "JSON_GROUP_ARRAY(JSON_OBJECT(" RECORD_FIELDS ", 'phone_numbers', "
     LIST_OF("PhoneNumbers", "p", "'phone_number', p.phone_number, 'type', p.type") ", 'emails', "
     LIST_OF("Emails", "e", "'email', e.email, 'type', e.type") ")) AS records_json FROM Contact c WHERE " LIVE
     NOT_IGNORED(1) " AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids)) AND NOT (" EMPTY("first_name")
     " AND " EMPTY("last_name") " AND " EMPTY("middle_name") ") GROUP BY COALESCE(first_name,''), "
     "COALESCE(last_name,''), COALESCE(middle_name,'') HAVING COUNT(*) > 1",
     "SELECT COUNT(*) FROM (SELECT 1 FROM Contact c WHERE " LIVE NOT_IGNORED(1)
     " AND c.id NOT IN (SELECT value FROM json_each(:exclude_ids)) AND NOT (" EMPTY("first_name") " AND "
     EMPTY("last_name") " AND " EMPTY("middle_name") ") GROUP BY COALESCE(first_name,''), COALESCE(last_name,''), "
     "COALESCE(middle_name,'') HAVING COUNT(*) > 1)"},
    // 2: identical contacts, lists included.
    {"SELECT first_name, middle_name, last_name, display_name, GROUP_CONCAT(id) AS duplicate_ids, "
     "JSON_GROUP_ARRAY(JSON_OBJECT('id', id, 'account_id', account_id, 'first_name', COALESCE(first_name,''), "
     "'last_name', COALESCE(last_name,''), 'middle_name', COALESCE(middle_name,''), 'display_name', "
     "COALESCE(display_name,''), 'nickname', COALESCE(nickname,''), 'organization', COALESCE(organization,''), "
     "'job_title', COALESCE(job_title,''), 'birthday', birthday, 'notes', COALESCE(notes,''), 'home_url', "
     "COALESCE(home_url,''), 'phone_numbers', json(pj), 'emails', json(ej), 'addresses', json(aj))) "
     "AS records_json FROM (" IDENTICAL_ROWS(LIST_OF("Emails", "e", "'email', e.email,'type', e.type"),
                                            LIST_OF("PhoneNumbers", "p", "'phone_number', p.phone_number,'type', p.type"))
     ") GROUP BY " IDENTICAL_KEY ", ej, pj, aj HAVING COUNT(*) > 1",
     "SELECT COUNT(*) FROM (SELECT 1 FROM (" IDENTICAL_ROWS(
         "(SELECT JSON_GROUP_ARRAY(email) FROM Emails e WHERE e.contact_id = c.id)",
         "(SELECT JSON_GROUP_ARRAY(phone_number) FROM PhoneNumbers p WHERE p.contact_id = c.id)")
     ") GROUP BY " IDENTICAL_KEY ", ej, pj, aj HAVING COUNT(*) > 1)"},
    // 3: some name part, but no first or no last name.
    {"SELECT c.* FROM Contact c WHERE " LIVE NOT_IGNORED(3) " AND (" EMPTY("first_name") " OR " EMPTY("last_name")
     ") AND NOT (" EMPTY("first_name") " AND " EMPTY("last_name") " AND " EMPTY("middle_name") " AND "
     EMPTY("prefix") " AND " EMPTY("suffix") ")",
     "SELECT COUNT(*) FROM Contact c WHERE " LIVE NOT_IGNORED(3) " AND (" EMPTY("first_name") " OR "
     EMPTY("last_name") ") AND NOT (" EMPTY("first_name") " AND " EMPTY("last_name") " AND " EMPTY("middle_name")
     " AND " EMPTY("prefix") " AND " EMPTY("suffix") ")"},
    // 4: no name part.
    {"SELECT c.* FROM Contact c WHERE " LIVE NOT_IGNORED(4) " AND " EMPTY("first_name") " AND " EMPTY("last_name")
     " AND " EMPTY("middle_name") " AND " EMPTY("prefix") " AND " EMPTY("suffix"),
     "SELECT COUNT(*) FROM Contact c WHERE " LIVE NOT_IGNORED(4) " AND " EMPTY("first_name") " AND "
     EMPTY("last_name") " AND " EMPTY("middle_name") " AND " EMPTY("prefix") " AND " EMPTY("suffix")},
    // 5: an invalid phone number or e-mail address, with the invalid ones.
    {"SELECT c.*, (SELECT JSON_GROUP_ARRAY(JSON_OBJECT('email', email, 'type', type)) FROM (SELECT DISTINCT "
     "e.email, e.type FROM Emails e WHERE e.contact_id = c.id AND " BAD_EMAIL("e") ")) AS emails, "
     "(SELECT JSON_GROUP_ARRAY(JSON_OBJECT('phone_numbers', phone_number, 'type', type)) FROM (SELECT DISTINCT "
     "p.phone_number, p.type FROM PhoneNumbers p WHERE p.contact_id = c.id AND " BAD_PHONE("p")
     ")) AS phone_numbers FROM Contact c WHERE " LIVE NOT_IGNORED(5) " AND (EXISTS (SELECT 1 FROM Emails e "
     "WHERE e.contact_id = c.id AND " BAD_EMAIL("e") ") OR EXISTS (SELECT 1 FROM PhoneNumbers p WHERE "
     "p.contact_id = c.id AND " BAD_PHONE("p") ")) ORDER BY c.id",
     "SELECT COUNT(*) FROM Contact c WHERE " LIVE NOT_IGNORED(5) " AND (EXISTS (SELECT 1 FROM Emails e "
     "WHERE e.contact_id = c.id AND " BAD_EMAIL("e") ") OR EXISTS (SELECT 1 FROM PhoneNumbers p WHERE "
     "p.contact_id = c.id AND " BAD_PHONE("p") "))"},
    // 6, 7, 8: a value held twice by one contact; a row per contact and value.
    {"SELECT c.* FROM Contact c JOIN PhoneNumbers p ON p.contact_id = c.id WHERE " LIVE NOT_IGNORED(6)
     " AND p.phone_number IS NOT NULL GROUP BY c.id, p.phone_number HAVING COUNT(*) > 1 ORDER BY c.id, p.phone_number",
     "SELECT COUNT(*) FROM (SELECT 1 FROM Contact c JOIN PhoneNumbers p ON p.contact_id = c.id WHERE " LIVE
     NOT_IGNORED(6) " AND p.phone_number IS NOT NULL GROUP BY c.id, p.phone_number HAVING COUNT(*) > 1)"},
    {"SELECT c.* FROM Contact c JOIN Emails e ON e.contact_id = c.id WHERE " LIVE NOT_IGNORED(7)
     " AND e.email IS NOT NULL GROUP BY c.id, e.email HAVING COUNT(*) > 1 ORDER BY c.id, e.email",
     "SELECT COUNT(*) FROM (SELECT 1 FROM Contact c JOIN Emails e ON e.contact_id = c.id WHERE " LIVE
     NOT_IGNORED(7) " AND e.email IS NOT NULL GROUP BY c.id, e.email HAVING COUNT(*) > 1)"},
    {"SELECT c.* FROM Contact c JOIN Addresses a ON a.contact_id = c.id WHERE " LIVE NOT_IGNORED(8)
     " AND a.street IS NOT NULL GROUP BY c.id, a.street, a.country, a.city, a.postal_code, a.state "
     "HAVING COUNT(*) > 1 ORDER BY c.id",
     "SELECT COUNT(*) FROM (SELECT 1 FROM Contact c JOIN Addresses a ON a.contact_id = c.id WHERE " LIVE
     NOT_IGNORED(8) " AND a.street IS NOT NULL GROUP BY c.id, a.street, a.country, a.city, a.postal_code, a.state "
     "HAVING COUNT(*) > 1)"},
    // 9, 10: a value held by several contacts; a row per value.
    {SHARED_LIST("PhoneNumbers", "phone_number", "9"), SHARED_COUNT("PhoneNumbers", "phone_number", "9")},
    {SHARED_LIST("Emails", "email", "10"), SHARED_COUNT("Emails", "email", "10")},
    // 11, 12: a prefix or suffix outside the accepted list.
    {"SELECT c.* FROM Contact c WHERE " LIVE NOT_IGNORED(11)
     " AND c.prefix != '' AND c.prefix NOT IN (SELECT value FROM json_each(:allowed))",
     "SELECT COUNT(*) FROM Contact c WHERE " LIVE NOT_IGNORED(11)
     " AND c.prefix != '' AND c.prefix NOT IN (SELECT value FROM json_each(:allowed))"},
    {"SELECT c.* FROM Contact c WHERE " LIVE NOT_IGNORED(12)
     " AND c.suffix != '' AND c.suffix NOT IN (SELECT value FROM json_each(:allowed))",
     "SELECT COUNT(*) FROM Contact c WHERE " LIVE NOT_IGNORED(12)
     " AND c.suffix != '' AND c.suffix NOT IN (SELECT value FROM json_each(:allowed))"},
    // 13, 14, 15: single-contact problems.
    {"SELECT c.* FROM Contact c WHERE " LIVE NOT_IGNORED(13) " AND c.first_name LIKE '% %'",
     "SELECT COUNT(*) FROM Contact c WHERE " LIVE NOT_IGNORED(13) " AND c.first_name LIKE '% %'"},
    {"SELECT c.* FROM Contact c WHERE " LIVE NOT_IGNORED(14) " AND c.organization != '' AND " EMPTY("c.job_title"),
     "SELECT COUNT(*) FROM Contact c WHERE " LIVE NOT_IGNORED(14) " AND c.organization != '' AND "
     EMPTY("c.job_title")},
    {"SELECT c.* FROM Contact c WHERE " LIVE NOT_IGNORED(15) " AND " EMPTY("c.notes"),
     "SELECT COUNT(*) FROM Contact c WHERE " LIVE NOT_IGNORED(15) " AND " EMPTY("c.notes")},
};

// The ids of the identical groups, which the name and shared-value scans leave out.
const char kFloorIdenticalIds[] =
    "SELECT GROUP_CONCAT(id) FROM (" IDENTICAL_ROWS(
        LIST_OF("Emails", "e", "'email', e.email,'type', e.type"),
        LIST_OF("PhoneNumbers", "p", "'phone_number', p.phone_number,'type', p.type")) ") GROUP BY " IDENTICAL_KEY
    ", ej, pj, aj HAVING COUNT(*) > 1";

// Prepares a floor statement, binds the values its text names and runs it.
bool runFloor(QSqlQuery& query, const QString& sql, const QVariantMap& binds)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        QTextStream(stderr) << "floor: " << query.lastError().text() << "\n";
        return false;
    }
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        if (sql.contains(it.key()))
            query.bindValue(it.key(), it.value());
    }
    if (!query.exec()) {
        QTextStream(stderr) << "floor: " << query.lastError().text() << "\n";
        return false;
    }
    return true;
}

// A count statement's number; milliseconds, -1 on failure.
double countMs(const QString& sql, const QVariantMap& binds, int* count)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery query(QSqlDatabase::database());
    if (!runFloor(query, sql, binds))
        return -1;
    *count = query.next() ? query.value(0).toInt() : 0;
    return timer.nsecsElapsed() / 1e6;
}

// A listing's rows as a scan returns them, a map from column name to value
// each, released again as the engine's figure has them released; milliseconds,
// -1 on failure.
double listMs(const QString& sql, const QVariantMap& binds, int* rows)
{
    QElapsedTimer timer;
    timer.start();
    {
        QSqlQuery query(QSqlDatabase::database());
        if (!runFloor(query, sql, binds))
            return -1;
        const QSqlRecord record = query.record();
        QStringList names;
        for (int c = 0; c < record.count(); ++c)
            names << record.fieldName(c);
        QList<QVariantMap> listed;
        while (query.next()) {
            QVariantMap row;
            for (int c = 0; c < names.size(); ++c)
                row.insert(names.at(c), query.value(c));
            listed.append(row);
        }
        *rows = listed.size();
    }
    return timer.nsecsElapsed() / 1e6;
}

// The same statement stepped through with every column read and nothing
// kept: the statement's own share of the floor; milliseconds, -1 on failure.
double steppedMs(const QString& sql, const QVariantMap& binds)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery query(QSqlDatabase::database());
    if (!runFloor(query, sql, binds))
        return -1;
    const int columns = query.record().count();
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            query.value(c);
    }
    return timer.nsecsElapsed() / 1e6;
}

// The values a scan binds: its accepted list under :allowed.
QVariantMap bindsFor(int type, const QVariantMap& binds)
{
    QVariantMap b = binds;
    if (type == DuplicateService::UnusualPrefix)
        b.insert(":allowed", binds.value(":allowed_prefix"));
    if (type == DuplicateService::UnusualSuffix)
        b.insert(":allowed", binds.value(":allowed_suffix"));
    return b;
}

// The summary's floor: the identical groups' ids, then every count.
double summaryFloorMs(const QVariantMap& scanBinds, int* found)
{
    QElapsedTimer timer;
    timer.start();
    QStringList ids;
    {
        QSqlQuery q(QSqlDatabase::database());
        q.setForwardOnly(true);
        q.prepare(QString::fromLatin1(kFloorIdenticalIds));
        q.bindValue(":account_id", scanBinds.value(":account_id"));
        if (!q.exec())
            return -1;
        while (q.next())
            ids << q.value(0).toString();
    }
    QVariantMap binds = scanBinds;
    binds.insert(":exclude_ids", "[" + ids.join(',') + "]");
    *found = 0;
    for (int type = DuplicateService::DuplicateName; type <= DuplicateService::EmptyNotes; ++type) {
        int count = 0;
        if (countMs(QString::fromLatin1(kFloors[type].count), bindsFor(type, binds), &count) < 0)
            return -1;
        *found += count;
    }
    return timer.nsecsElapsed() / 1e6;
}

QString thousands(int n)
{
    return QLocale(QLocale::English).toString(n);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {25000, 100000};
    std::sort(sizes.begin(), sizes.end());
    const int total = sizes.last();

    TestEnv env;
    if (!env.startEngine()) {
        QTextStream(stderr) << "set-up failed\n";
        return 2;
    }
    const QJsonObject conflicts = allScansOn();
    const QJsonObject names = fullName();
    const int runs = 3;

    bench::Table table({"call ms", "stepped ms", "rows", "floor rows"});
    QMap<int, QString> built; // each size's database, for the growth row
    bool ok = true;
    for (int n : sizes) {
        if (!fill(n, total - n)) {
            QTextStream(stderr) << "could not fill " << n << " contacts\n";
            return 2;
        }
        const QString where = n == total ? QString("%1 contacts").arg(thousands(n))
                                         : QString("%1 of %2 contacts").arg(thousands(n), thousands(total));
        DuplicateService service;

        // The values every scan binds: the account, the identical groups'
        // ids, the accepted prefixes and suffixes.
        service.querySummary(kAccount, conflicts, names);
        QVariantMap binds;
        for (int type : {int(DuplicateService::DuplicateName), int(DuplicateService::UnusualPrefix),
                         int(DuplicateService::UnusualSuffix)}) {
            QVariantMap b;
            service.scanStatementForTesting(kAccount, type, false, b);
            if (type == DuplicateService::UnusualPrefix)
                binds.insert(":allowed_prefix", b.value(":allowed"));
            else if (type == DuplicateService::UnusualSuffix)
                binds.insert(":allowed_suffix", b.value(":allowed"));
            else
                binds.insert(b);
        }

        int found = 0, floorFound = 0;
        const bench::Pair summary = bench::paired(
            runs,
            [&] {
                QElapsedTimer timer;
                timer.start();
                const QMap<int, int> counts = service.querySummary(kAccount, conflicts, names);
                found = 0;
                for (int c : counts)
                    found += c;
                return counts.size() == DuplicateService::scanKeys().size() - 1 ? timer.nsecsElapsed() / 1e6 : -1.0;
            },
            [&] { return summaryFloorMs(binds, &floorFound); });
        table.add(QString("summary, all 15 scans, %1").arg(where), summary.engine, summary.floor, "ratio <= 1.5",
                  {"-", QString::number(found), QString::number(floorFound)});
        ok = ok && summary.engine >= 0 && summary.floor >= 0;

        const QStringList& keys = DuplicateService::scanKeys();
        for (int type = DuplicateService::DuplicateName; type <= DuplicateService::EmptyNotes; ++type) {
            int rows = 0, floorRows = 0;
            QVector<double> calls, stepped;
            const QVariantMap b = bindsFor(type, binds);
            const QString floorSql = QString::fromLatin1(kFloors[type].list);
            const bench::Pair scan = bench::paired(
                runs,
                [&] {
                    QElapsedTimer timer;
                    timer.start();
                    QList<QVariantMap> listed = service.queryDetails(kAccount, type);
                    calls << timer.nsecsElapsed() / 1e6;
                    rows = listed.size();
                    listed = QList<QVariantMap>();
                    return timer.nsecsElapsed() / 1e6;
                },
                [&] {
                    const double ms = listMs(floorSql, b, &floorRows);
                    stepped << steppedMs(floorSql, b);
                    return ms;
                });
            table.add(QString("scan %1 %2, %3").arg(type).arg(keys.value(type), where), scan.engine, scan.floor,
                      "ratio <= 1.5",
                      {bench::number(bench::median(calls)), bench::number(bench::median(stepped)), QString::number(rows),
                       QString::number(floorRows)});
            if (rows != floorRows)
                QTextStream(stderr) << "scan " << type << ": the engine listed " << rows << " rows, the floor "
                                    << floorRows << "\n";
            ok = ok && scan.engine >= 0 && scan.floor >= 0
                 && std::none_of(stepped.begin(), stepped.end(), [](double ms) { return ms < 0; });
        }
        built[n] = env.root() + QStringLiteral("/bench-%1.db").arg(n);
        if (sizes.size() > 1 && !bench::keepCopy(env.databasePath(), built[n])) {
            QTextStream(stderr) << "could not keep the database of " << n << " contacts\n";
            return 2;
        }
    }
    if (sizes.size() > 1) {
        const int small = sizes.first(), large = sizes.last();
        QMap<int, QVector<double>> summaries;
        const bool opened = bench::eachSizeInTurn(runs, small, large, built, [&](int n) {
            DuplicateService service;
            service.querySummary(kAccount, conflicts, names);
            QElapsedTimer timer;
            timer.start();
            const QMap<int, int> counts = service.querySummary(kAccount, conflicts, names);
            summaries[n] << timer.nsecsElapsed() / 1e6;
            ok = ok && counts.size() == DuplicateService::scanKeys().size() - 1;
            return ok;
        });
        if (!opened)
            return 2;
        table.add(QString("growth %1 -> %2, summary, all 15 scans").arg(thousands(small), thousands(large)),
                  bench::median(summaries.value(large)), bench::median(summaries.value(small)),
                  QString("ratio <= %1").arg(1.1 * large / small, 0, 'f', 1));
    }
    table.print();
    return ok ? 0 : 1;
}
