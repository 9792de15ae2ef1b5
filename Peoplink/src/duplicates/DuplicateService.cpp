/*
 * Finds duplicate and badly filled contacts with SQL scans and folds groups of contacts into one
 * merged record held in memory. A summary first takes in the settings, then refreshes the
 * remembered ids of exact duplicates, then runs one count for each enabled scan. Listings reuse
 * those settings and ids, so a summary has to come before a listing that depends on them. Large
 * reads step through SQLite directly, while counts and the ignore list go through QSqlQuery.
 * Merging here just reads and computes: storing the result is left to the caller.
 */
#include "DuplicateService.h"

#include "Database.h"
#include "DuplicateQueries.h"
#include "JsonText.h"
#include "SqlTransaction.h"
#include "SqliteStatement.h"
#include "TLogger.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include <sqlite3.h>

#include <algorithm>
#include <string>

using namespace DuplicateQueries;

namespace {

// Name columns the name scan may compare, in ascending key order. Only these
// ever reach the statement text, whatever keys the settings hold.
const char* const kNameColumns[] = {"first_name", "last_name", "middle_name", "prefix", "suffix"};

// These names must match the parameters written in the SQL texts, because a bind whose name a text
// does not hold is skipped without an error.
const QString kAccountIdParam = QStringLiteral(":account_id");
const QString kExcludeIdsParam = QStringLiteral(":exclude_ids");
const QString kAllowedParam = QStringLiteral(":allowed");

// The joiner decides the meaning: with " OR " a contact matches when one of the columns is empty,
// with " and " when none of them has text. For first_name the test reads (first_name IS NULL OR
// first_name == ''), so NULL and the empty text count alike.
QString emptyNameTest(const QStringList& columns, const QString& joiner)
{
    QStringList tests;
    for (const QString& column : columns)
        tests << QStringLiteral(" (%1 IS NULL OR %1 == '') ").arg(column);
    return tests.join(joiner);
}

QJsonArray textArray(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts)
        array.append(text);
    return array;
}

// False means that preparing or running failed; the reason is then in query.lastError(), which the
// callers log.
bool prepareAndBind(QSqlQuery& query, const QString& sql, const QVariantMap& binds)
{
    if (!query.prepare(sql))
        return false;
    // The bind map may hold more than the text uses. Binding a name the statement lacks would make
    // exec() fail with a parameter count mismatch, so such names are passed over. The test is a
    // plain substring search, so no parameter name should be the beginning of another.
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        if (sql.contains(it.key()))
            query.bindValue(it.key(), it.value());
    }
    return query.exec();
}

// QJsonValue::toString() gives an empty text for a number or a boolean, so these go through
// QVariant: 5 becomes "5" and false becomes "false". Null, a missing value, an array and an object
// come out empty.
QString valueText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : value.toVariant().toString();
}

// Parts of a dedupe key are joined with a separator no stored text holds, so
// ("ab", "c") and ("a", "bc") stay apart.
QString dedupeKey(const QJsonObject& entry, const QStringList& keys)
{
    // A missing field adds an empty part, so an entry without a type and one whose type is "" get
    // the same key.
    QStringList parts;
    for (const QString& key : keys)
        parts << valueText(entry.value(key));
    return parts.join(QChar(0x1F));
}

// These fields are united entry by entry in foldRecords instead of being borrowed whole. Each name
// here needs its fields in dedupeKeys(): with none, the entries would all share one empty key and
// just the first would survive.
const QStringList kListKeys = {"addresses", "emails", "memberships", "phone_numbers"};

// Two entries are the same when these fields agree. Fields not named here are not compared, so of
// two such entries the one met first is kept along with its other fields.
const QMap<QString, QStringList>& dedupeKeys()
{
    static const QMap<QString, QStringList> keys = {
        {"addresses", {"streetAddress", "city", "region", "postalCode", "country", "type"}},
        {"emails", {"value", "type"}},
        {"memberships", {"label_name", "source"}},
        {"phone_numbers", {"number", "type"}},
    };
    return keys;
}

// The ids once each, in their order; none when fewer than two are left.
QList<int> distinctIds(const QList<int>& ids)
{
    QList<int> distinct;
    QSet<int> seen;
    for (int id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            distinct.append(id);
        }
    }
    // Counted after repeats are dropped, so "7,7" names one contact and yields nothing to merge.
    if (distinct.size() < 2) {
        splog_d(QStringLiteral("Requires at least two records to merge."));
        distinct.clear();
    }
    return distinct;
}

// The merge's records of the given contacts, keyed by id, read with one
// statement that gives each record as JSON text. A record that does not parse
// is left out and its id noted in unreadable. kept: the statement, prepared
// here on first use; Qt owns it, so it may outlive the connection.
bool readMergeRecords(int accountId, const QJsonArray& ids, QHash<int, QJsonObject>& records, QSet<int>& unreadable,
                      std::unique_ptr<QSqlQuery>& kept)
{
    // False means the read failed or stopped midway; the two containers may then hold part of the
    // rows and must not be used. The ids travel as one JSON array in a single parameter, so the
    // statement text stays the same for a group of any size and can be kept.
    const QSqlDatabase db = QSqlDatabase::database();
    if (!kept) {
        kept.reset(new QSqlQuery(db));
        // A query that could not be prepared is dropped again, so that the next call with the same
        // holder tries afresh instead of reusing a broken one.
        if (!kept->prepare(QString::fromLatin1(kMergeLoadSql)))
            kept.reset();
    }
    SqliteStatement statement(db, kept.get());
    // Returns false so that it can stand directly in a return expression after logging.
    const auto failed = [&statement] {
        splog_d(QStringLiteral("find Contact records failed!:%1").arg(statement.error()));
        return false;
    };
    if (!statement.isValid() || !statement.bind(statement.parameterIndex(":ids"), JsonText::arrayText(ids))
        || !statement.bind(statement.parameterIndex(":account_id"), accountId))
        return failed();
    while (statement.next()) {
        sqlite3_stmt* row = statement.get();
        const int id = sqlite3_column_int(row, 0);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
        // The text is fetched before its byte count, the order SQLite asks for, and QByteArray
        // copies the bytes, which SQLite may free at the next step. A NULL column gives an empty
        // array, which does not parse, so that contact ends up in unreadable.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text, sqlite3_column_bytes(row, 1)));
        if (doc.isObject()) {
            records.insert(id, doc.object());
        } else {
            splog_d(QStringLiteral("mergeContacts: the record of contact %1 could not be read").arg(id));
            unreadable.insert(id);
        }
    }
    // The loop ends on an error as well as after the last row; done() tells the two apart, so a
    // broken read is not taken for a short result.
    return statement.done() || failed();
}

// A text column's value; plain ASCII reads as it is, anything else as the SQL
// driver reads it, through SQLite's own UTF-16 conversion.
QString columnText(sqlite3_stmt* statement, int column, const char* bytes, int size, bool ascii)
{
    if (ascii)
        return QString::fromLatin1(bytes, size);
    // The conversion to UTF-16 must come first, since the size asked for afterwards is that of the
    // converted text. It is in bytes, hence the division: 6 bytes make 3 QChars.
    const void* text = sqlite3_column_text16(statement, column);
    return QString(static_cast<const QChar*>(text), sqlite3_column_bytes16(statement, column) / int(sizeof(QChar)));
}

// The text last read in one column, so that a text repeated from row to row
// (a time stamp of one sync, a job title) is one shared string rather than a
// copy per row: fewer allocations to make and, for the caller, to free.
class ColumnTexts
{
public:
    // Compares the raw UTF-8 bytes with those of the previous row and converts only on a change:
    // "CEO", "CEO", "CTO" takes two conversions. One object must serve one column of one
    // statement, or the texts would alternate and seldom match.
    QString text(sqlite3_stmt* statement, int column)
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        // An empty text must not take this path: before the first read m_bytes is empty too, and
        // the match would return the null m_last in place of an empty, non-null string.
        if (size > 0 && m_bytes.compare(0, std::string::npos, bytes, size_t(size)) == 0)
            return m_last;
        // Kept before the UTF-16 read, which may free the bytes.
        m_bytes.assign(bytes, size_t(size));
        const bool ascii = std::all_of(bytes, bytes + size, [](char c) { return uchar(c) < 0x80; });
        m_last = columnText(statement, column, bytes, size, ascii);
        return m_last;
    }

private:
    std::string m_bytes; // keeps its room from row to row
    QString m_last;
};

// A column's value as the SQL driver gives it: integers as qlonglong, NULL as
// a null text, texts read as UTF-16.
QVariant columnValue(sqlite3_stmt* statement, int column, ColumnTexts& texts)
{
    // The type is asked before the value is read, because SQLite leaves it undefined once a column
    // has been converted.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        // A null QVariant that still has the string type, so callers can tell it from an empty
        // text with isNull() while toString() gives an empty text.
        return QVariant(QVariant::String);
    case SQLITE_BLOB:
        // This constructor copies the blob, whose memory SQLite owns and reuses on the next step.
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    default:
        return texts.text(statement, column);
    }
}

// A listing's column name; the names the scans list are literals, which every
// row copies and releases without counting references.
QString columnName(const char* name)
{
    static const QString kNames[] = {
        QStringLiteral("account_id"),   QStringLiteral("avatar_path"),        QStringLiteral("birthday"),
        QStringLiteral("cloud_id"),     QStringLiteral("created_at"),         QStringLiteral("display_name"),
        QStringLiteral("duplicate_ids"), QStringLiteral("email"),             QStringLiteral("emails"),
        QStringLiteral("etag"),         QStringLiteral("first_name"),         QStringLiteral("home_url"),
        QStringLiteral("id"),           QStringLiteral("is_deleted"),         QStringLiteral("is_favorites"),
        QStringLiteral("job_title"),    QStringLiteral("last_name"),          QStringLiteral("middle_name"),
        QStringLiteral("nickname"),     QStringLiteral("notes"),              QStringLiteral("organization"),
        QStringLiteral("phone_number"), QStringLiteral("phone_numbers"),      QStringLiteral("prefix"),
        QStringLiteral("re_download_avatar"), QStringLiteral("records_json"), QStringLiteral("suffix"),
        QStringLiteral("updated_at"),
    };
    // A name missing from the list still works; it merely becomes an ordinary counted string, so a
    // new column need not be added for correct results.
    const QString text = QString::fromUtf8(name);
    for (const QString& known : kNames) {
        if (known == text)
            return known;
    }
    return text;
}

// The rows of a statement, each a map from column name to value, stepped
// through SQLite itself: the SQL driver's row cache costs as much again as the
// rows of a large listing. Columns in key order; of a repeated name the last
// column counts, as when inserted one by one. Every row map starts as a copy
// of one holding each name: copying makes the nodes without the comparisons
// and rebalancing of inserts.
bool readRows(const QSqlDatabase& db, const QString& sql, const QVariantMap& binds, QList<QVariantMap>& rows,
              QString* error)
{
    SqliteStatement query(db, sql);
    if (!query.isValid()) {
        *error = query.error();
        return false;
    }
    // Takes the error text and empties the rows, so a caller does not mistake the part read before
    // a failure for the whole listing.
    const auto fail = [&] {
        *error = query.error();
        rows.clear();
        return false;
    };
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        const int index = query.parameterIndex(it.key().toUtf8().constData());
        // An index of 0 means the statement has no such parameter, which is no error: one bind map
        // serves texts that use different parameters.
        if (index > 0 && !query.bind(index, it.value()))
            return fail();
    }
    sqlite3_stmt* statement = query.get();
    const int count = sqlite3_column_count(statement);
    QVector<QPair<QString, int>> columns;
    for (int i = 0; i < count; ++i)
        columns.append({columnName(sqlite3_column_name(statement, i)), i});
    // Sorting the pairs orders by name and then by position, which matches the key order of
    // QVariantMap and puts repeated names side by side with the last column at the end.
    std::sort(columns.begin(), columns.end());
    QVariantMap prototype;
    for (const auto& column : qAsConst(columns))
        prototype.insert(column.first, QVariant());
    QVector<ColumnTexts> texts(count);
    while (query.next()) {
        QVariantMap row = prototype;
        // The walk relies on the map and the sorted columns having the same order. For columns
        // email (1), id (0) and id (2), the slot moves from email to id once and then stays, so
        // column 2 overwrites column 0. Advancing on a repeated name would run past the end of the
        // map.
        auto slot = row.begin();
        for (int k = 0; k < columns.size(); ++k) {
            if (k > 0 && columns.at(k).first != columns.at(k - 1).first)
                ++slot;
            const int column = columns.at(k).second;
            slot.value() = columnValue(statement, column, texts[column]);
        }
        // Swapping the row into an empty element hands over its nodes without sharing or copying
        // them.
        rows.append(QVariantMap());
        rows.last().swap(row);
    }
    if (!query.done())
        return fail();
    return true;
}

} // namespace

// Indexed by scan type: the position of a key is its type number, with an empty entry filling
// index 0. A new scan needs its key at the matching position, or loadScanSettings would switch on
// the wrong scan.
const QStringList& DuplicateService::scanKeys()
{
    static const QStringList keys = {QString(),
                                     "duplicate_name",
                                     "duplicate_contact",
                                     "incomplete_name",
                                     "blank_name",
                                     "invalid_phone_or_email",
                                     "duplicate_phones_in_single_contact",
                                     "duplicate_emails_in_single_contact",
                                     "duplicate_addresses_in_single_contact",
                                     "duplicate_phones_in_multiple_contacts",
                                     "duplicate_emails_in_multiple_contacts",
                                     "unusual_prefix",
                                     "unusual_suffix",
                                     "blank_space_in_first_name",
                                     "company_no_job_title",
                                     "empty_notes"};
    return keys;
}

DuplicateService::DuplicateService(QObject* parent) : QObject(parent)
{
    // Pairs each scan type with its listing and counting text. The two maps filled from it also
    // define which types exist: queryDetails rejects a type that has no listing here.
    const struct {
        int type;
        const char* list;
        const char* count;
    } texts[] = {
        {DuplicateName, kDuplicateNameListSql, kDuplicateNameCountSql},
        {DuplicateContact, kDuplicateContactListSql, kDuplicateContactCountSql},
        {IncompleteName, kIncompleteNameListSql, kIncompleteNameCountSql},
        {BlankName, kBlankNameListSql, kBlankNameCountSql},
        {InvalidPhoneOrEmail, kInvalidPhoneOrEmailListSql, kInvalidPhoneOrEmailCountSql},
        {DuplicatePhonesInContact, kDuplicatePhonesInContactListSql, kDuplicatePhonesInContactCountSql},
        {DuplicateEmailsInContact, kDuplicateEmailsInContactListSql, kDuplicateEmailsInContactCountSql},
        {DuplicateAddressesInContact, kDuplicateAddressesInContactListSql, kDuplicateAddressesInContactCountSql},
        {DuplicatePhonesAcrossContacts, kDuplicatePhonesAcrossContactsListSql,
         kDuplicatePhonesAcrossContactsCountSql},
        {DuplicateEmailsAcrossContacts, kDuplicateEmailsAcrossContactsListSql,
         kDuplicateEmailsAcrossContactsCountSql},
        {UnusualPrefix, kUnusualPrefixListSql, kUnusualPrefixCountSql},
        {UnusualSuffix, kUnusualSuffixListSql, kUnusualSuffixCountSql},
        {BlankSpaceInFirstName, kBlankSpaceInFirstNameListSql, kBlankSpaceInFirstNameCountSql},
        {CompanyNoJobTitle, kCompanyNoJobTitleListSql, kCompanyNoJobTitleCountSql},
        {EmptyNotes, kEmptyNotesListSql, kEmptyNotesCountSql},
    };
    for (const auto& t : texts) {
        m_listQueries.insert(t.type, QString::fromLatin1(t.list));
        m_countQueries.insert(t.type, QString::fromLatin1(t.count));
    }
}

// Replaces the settings of the previous call completely. The scans and name columns come out in
// ascending order whatever the order of the keys in the JSON.
void DuplicateService::loadScanSettings(const QJsonObject& conflicts, const QJsonObject& fullName)
{
    m_nameParts.clear();
    for (const char* column : kNameColumns) {
        const QString key = QString::fromLatin1(column);
        // Going through QVariant accepts more than a JSON boolean: the number 1 and the text
        // "true" switch the column on, while 0, "0", "false" and an empty text leave it off.
        if (fullName.contains(key) && fullName.value(key).toVariant().toBool())
            m_nameParts << key;
    }

    m_allowedPrefixes.clear();
    m_allowedSuffixes.clear();
    m_enabledScans.clear();
    const QStringList& keys = scanKeys();
    for (int type = DuplicateName; type <= EmptyNotes; ++type) {
        // Stricter than the name columns: QJsonValue::toBool() gives true for a JSON true alone,
        // so a number or a text leaves the scan off.
        if (conflicts.value(keys.at(type)).toBool())
            m_enabledScans << type;
    }
    // A key that is missing or not an array leaves the list empty, as it was cleared above.
    const auto readList = [&conflicts](const QString& key, QStringList& out) {
        const QJsonValue value = conflicts.value(key);
        if (!value.isArray())
            return;
        for (const QJsonValue& item : value.toArray())
            out << valueText(item);
    };
    readList(QStringLiteral("allow_prefix"), m_allowedPrefixes);
    readList(QStringLiteral("allow_suffix"), m_allowedSuffixes);
}

// Turns the remembered comma-separated ids into a JSON array for one SQL parameter: "4,9" gives
// the numbers 4 and 9. Parts that are not integers are left out, and an account with nothing
// remembered gives an empty array.
QString DuplicateService::exactDuplicateIdsJson(int accountId) const
{
    QJsonArray ids;
    for (const QString& part : m_exactDuplicateIds.value(accountId).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.toInt(&ok);
        if (ok)
            ids.append(id);
    }
    return JsonText::arrayText(ids);
}

// Fills the marks in the text and collects the matching binds; whatever binds held before is
// dropped. Column names cannot be bound as SQL parameters, so they are written into the text,
// while ids and allowed words are bound. Name columns and allowed words come from the last
// loadScanSettings, the exact duplicate ids from the last listing or refresh for this account.
QString DuplicateService::buildScanQuery(int accountId, const QString& text, int queryType, QVariantMap& binds) const
{
    QString sql = text;
    binds.clear();
    binds.insert(kAccountIdParam, accountId);
    switch (queryType) {
    case DuplicateName: {
        QStringList grouping;
        QStringList present;
        for (const QString& part : m_nameParts) {
            grouping << QStringLiteral("COALESCE(%1, '')").arg(part);
            present << QStringLiteral("(%1 IS NOT NULL AND %1 != '')").arg(part);
        }
        // With first_name and last_name chosen, %2 becomes COALESCE(first_name,
        // ''),COALESCE(last_name, '') and %4 becomes the two "not empty" tests joined by OR.
        // COALESCE makes NULL and the empty text the same value. replace() touches just the named
        // mark, whereas arg() would fill the lowest-numbered one.
        sql.replace(QLatin1String("%2"), grouping.join(','));
        sql.replace(QLatin1String("%4"), present.join(QLatin1String(" OR ")));
        binds.insert(kExcludeIdsParam, exactDuplicateIdsJson(accountId));
        break;
    }
    case IncompleteName:
        sql.replace(QLatin1String("%2"), emptyNameTest({"first_name", "last_name"}, QStringLiteral(" OR ")));
        break;
    case BlankName:
        sql.replace(QLatin1String("%2"), emptyNameTest({"first_name", "last_name", "middle_name", "prefix", "suffix"},
                                                        QStringLiteral(" and ")));
        break;
    case DuplicatePhonesAcrossContacts:
    case DuplicateEmailsAcrossContacts:
        binds.insert(kExcludeIdsParam, exactDuplicateIdsJson(accountId));
        break;
    case UnusualPrefix:
        binds.insert(kAllowedParam, JsonText::arrayText(textArray(m_allowedPrefixes)));
        break;
    case UnusualSuffix:
        binds.insert(kAllowedParam, JsonText::arrayText(textArray(m_allowedSuffixes)));
        break;
    default:
        break;
    }
    return sql;
}

// The result has an entry for each enabled scan and none for the others. A count that failed
// appears as 0, just like a scan that found nothing; the log tells them apart.
QMap<int, int> DuplicateService::querySummary(int accountId, const QJsonObject& conflicts,
                                              const QJsonObject& fullName)
{
    loadScanSettings(conflicts, fullName);
    // Merges and syncs since the last summary change the identical groups.
    refreshExactDuplicateIds(accountId);

    QMap<int, int> counts;
    for (int type : qAsConst(m_enabledScans)) {
        QVariantMap binds;
        const QString sql = buildScanQuery(accountId, m_countQueries.value(type), type, binds);
        counts.insert(type, runCountQuery(sql, binds));
    }
    return counts;
}

// Returns an empty list for an unknown type and for a failed query as well as when nothing
// matches. The settings and exact duplicate ids are used as they stand, without a refresh.
QList<QVariantMap> DuplicateService::queryDetails(int accountId, int queryType)
{
    if (!m_listQueries.contains(queryType)) {
        splog_d(QStringLiteral("Invalid query type:%1").arg(queryType));
        return {};
    }
    QVariantMap binds;
    const QString sql = buildScanQuery(accountId, m_listQueries.value(queryType), queryType, binds);
    return runListQuery(sql, binds, accountId, queryType);
}

QList<QVariantMap> DuplicateService::runListQuery(const QString& sql, const QVariantMap& binds, int accountId,
                                                  int queryType)
{
    QList<QVariantMap> rows;
    QString error;
    if (!readRows(QSqlDatabase::database(), sql, binds, rows, &error)) {
        splog_d(QStringLiteral("Query failed: %1 SQL: %2").arg(error, sql));
        return {};
    }
    // Listing the exact duplicates also updates the remembered ids, so later name, phone and email
    // scans work with the groups just returned. Rows with "4,9" and "12,15" are stored as
    // "4,9,12,15". A failed listing returned earlier and leaves the old ids in place.
    if (queryType == DuplicateContact) {
        QStringList groupIds;
        for (const QVariantMap& row : qAsConst(rows))
            groupIds << row.value(QStringLiteral("duplicate_ids")).toString().split(',', Qt::SkipEmptyParts);
        m_exactDuplicateIds.insert(accountId, groupIds.join(','));
    }
    return rows;
}

int DuplicateService::runCountQuery(const QString& sql, const QVariantMap& binds)
{
    QSqlQuery query(QSqlDatabase::database());
    // The rows are read once from front to back, so the driver need not cache them.
    query.setForwardOnly(true);
    if (!prepareAndBind(query, sql, binds)) {
        splog_d(QStringLiteral("Query failed:%1 sql:%2").arg(query.lastError().text(), sql));
        return 0;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

// Collects the same ids as a DuplicateContact listing without loading its rows. If the query
// fails, the ids of the last success stay; if it finds no group, an empty text replaces them.
void DuplicateService::refreshExactDuplicateIds(int accountId)
{
    QVariantMap binds;
    const QString sql =
        buildScanQuery(accountId, QString::fromLatin1(kDuplicateContactIdsSql), DuplicateContact, binds);
    QSqlQuery query(QSqlDatabase::database());
    query.setForwardOnly(true);
    if (!prepareAndBind(query, sql, binds)) {
        splog_d(QStringLiteral("Query failed: %1 SQL: %2").arg(query.lastError().text(), sql));
        return;
    }
    QStringList ids;
    while (query.next())
        ids << query.value(0).toString().split(',', Qt::SkipEmptyParts);
    m_exactDuplicateIds.insert(accountId, ids.join(','));
}

// Keeps order and repeats and skips what is not an integer: "12, x,12" gives 12 and 12 with one
// log line. An empty input counts as one empty part, so it is logged and yields an empty list.
// Merging removes the repeats later in distinctIds.
QList<int> DuplicateService::parseIds(const QString& ids) const
{
    QList<int> result;
    for (const QString& part : ids.split(',', Qt::KeepEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok, 10);
        if (ok)
            result << id;
        else
            splog_d(QStringLiteral("Invalid integer in input:%1").arg(part));
    }
    return result;
}

bool DuplicateService::clearIgnoreList()
{
    return execSqlLogged(QString::fromLatin1(DuplicateQueries::kDeleteAllIgnoredSql), {});
}

// True means the whole list was committed. Parts of the input that are not integers are skipped by
// parseIds and do not make the call fail.
bool DuplicateService::ignoreContacts(const QString& ids, int queryType)
{
    const QList<int> contactIds = parseIds(ids);
    if (contactIds.isEmpty()) {
        splog_d(QStringLiteral("ignoreContacts: no contact id in \"%1\", nothing ignored").arg(ids));
        return false;
    }

    // All or none: a half-written ignore list would hide some of a group only.
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QStringLiteral("ignoreContacts: cannot begin a transaction: %1").arg(tx.error()));
        return false;
    }
    // Declared after the transaction, so on an early return the query is destroyed first and no
    // longer holds its statement when the transaction object goes.
    QSqlQuery query(db);
    if (!query.prepare(QString::fromLatin1(kIgnoreContactSql))) {
        splog_d(QStringLiteral("ignoreContacts: %1").arg(query.lastError().text()));
        return false;
    }
    for (const int contactId : contactIds) {
        query.bindValue(QStringLiteral(":contact_id"), contactId);
        query.bindValue(QStringLiteral(":query_type"), queryType);
        if (!query.exec()) {
            splog_d(QStringLiteral("Failed to insert contact_id: %1. Error:%2")
                        .arg(contactId)
                        .arg(query.lastError().text()));
            return false;
        }
    }
    // Resets the insert so that it is no longer active when the transaction commits.
    query.finish();
    if (!tx.commit()) {
        splog_d(QStringLiteral("ignoreContacts: commit failed: %1").arg(tx.error()));
        return false;
    }
    return true;
}

// A group of one for mergeGroups. On false, merged keeps what it held.
bool DuplicateService::mergeContacts(int accountId, const QString& ids, QJsonObject& merged)
{
    // There is one result per group, so the list is not empty here. A fold that took place holds
    // at least the list fields, so an empty object can only mean that nothing was merged.
    const QJsonObject result = mergeGroups(accountId, {ids}).constFirst();
    if (result.isEmpty())
        return false;
    merged = result;
    return true;
}

// Defined here because QSqlQuery is a complete type in this place, which the unique_ptr in m_query
// needs to delete it.
DuplicateService::MergeLoad::MergeLoad() = default;

DuplicateService::MergeLoad::~MergeLoad() = default;

// The result has the length and order of groups, with an empty object for a group that was not
// merged. Records of all groups are read in one go: "3,5", "5" and "5,8,5" become the id lists
// 3,5, none and 5,8, and the statement is asked for 3, 5 and 8. Passing the same load to several
// calls keeps the prepared statement between them.
QList<QJsonObject> DuplicateService::mergeGroups(int accountId, const QStringList& groups, MergeLoad* load)
{
    QList<QJsonObject> out;
    // Each group's distinct ids; none for a group that names fewer than two.
    QList<QList<int>> groupIds;
    QJsonArray allIds;
    QSet<int> all;
    for (const QString& ids : groups) {
        out.append(QJsonObject());
        // A text without a comma cannot name two contacts, so it is not parsed at all; the empty
        // list makes distinctIds log the reason.
        const QList<int> distinct = distinctIds(ids.contains(',') ? parseIds(ids) : QList<int>());
        for (int id : distinct) {
            if (!all.contains(id)) {
                all.insert(id);
                allIds.append(id);
            }
        }
        groupIds.append(distinct);
    }
    QHash<int, QJsonObject> records;
    QSet<int> unreadable;
    MergeLoad oneCall; // the statement of a call outside a series
    // If the read fails, the entries of out are all still empty, so no group is merged from
    // partial data.
    if (allIds.isEmpty() || !readMergeRecords(accountId, allIds, records, unreadable, (load ? load : &oneCall)->m_query))
        return out;

    for (int g = 0; g < groups.size(); ++g) {
        if (groupIds.at(g).isEmpty())
            continue;
        // A contact that cannot be folded in must not be deleted as merged away.
        if (std::any_of(groupIds.at(g).begin(), groupIds.at(g).end(),
                        [&unreadable](int id) { return unreadable.contains(id); })) {
            splog_d(QStringLiteral("mergeContacts: \"%1\" holds a contact whose record could not be read")
                        .arg(groups.at(g)));
            continue;
        }
        QList<QJsonObject> found;
        for (int id : groupIds.at(g)) {
            // An id without a record is skipped and does not stop the group: "3,5,99" with no
            // record for 99 still merges 3 and 5.
            const auto it = records.constFind(id);
            if (it != records.constEnd())
                found.append(it.value());
        }
        // Trashed contacts, other accounts' contacts and vanished ids are not folded in.
        if (found.size() < 2) {
            splog_d(QStringLiteral("mergeContacts: fewer than two live contacts of account %1 in \"%2\"")
                        .arg(accountId)
                        .arg(groups.at(g)));
            continue;
        }
        out[g] = foldRecords(found);
    }
    return out;
}

// Takes the list by value because it sorts it. The order set here decides everything after: the
// first record is the base, and earlier records win when gaps are filled and repeated entries
// dropped.
QJsonObject DuplicateService::foldRecords(QList<QJsonObject> records) const
{
    std::stable_sort(records.begin(), records.end(), [](const QJsonObject& a, const QJsonObject& b) {
        // Newest first, compared as text, so the stamps need one format whose text order is also
        // time order. A record without a stamp sorts last, and equal stamps put the lower id
        // first, which keeps the result independent of the order in which the ids were given.
        const QString ua = a.value(QStringLiteral("updated_at")).toString();
        const QString ub = b.value(QStringLiteral("updated_at")).toString();
        if (ua != ub)
            return ua > ub;
        return a.value(QStringLiteral("id")).toString().toLongLong() <
               b.value(QStringLiteral("id")).toString().toLongLong();
    });

    QJsonObject merged = records.isEmpty() ? QJsonObject() : records.first();
    // These identify one particular contact, so they stay those of the newest record, even when
    // empty there; taking one from another record would mix two identities.
    static const QStringList kNeverBorrowed = {"id", "cloud_id", "etag"};
    for (int r = 1; r < records.size(); ++r) {
        const QJsonObject& record = records.at(r);
        for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
            if (kNeverBorrowed.contains(it.key()) || kListKeys.contains(it.key()))
                continue;
            // Fills gaps only. With job titles "", "CTO" and "CEO" from newest to oldest, the
            // result is "CTO", since merged is no longer empty when the third record is reached. A
            // false or a 0 has a text and so counts as filled in: an older true does not replace
            // it.
            if (valueText(merged.value(it.key())).isEmpty() && !valueText(it.value()).isEmpty())
                merged.insert(it.key(), it.value());
        }
    }

    // Every distinct entry is kept: the other contacts are deleted in the cloud
    // after the merge, so an entry dropped here would be lost.
    for (const QString& list : kListKeys) {
        // value() returns a copy, and binding it to a const reference keeps it alive until the end
        // of this pass.
        const QStringList& keys = dedupeKeys().value(list);
        QSet<QString> seen;
        QJsonArray united;
        // The records run newest first, so of equal entries the newest contact's copy stays. Texts
        // are compared exactly: "555 1234" and "5551234" remain two phone numbers.
        for (const QJsonObject& record : qAsConst(records)) {
            for (const QJsonValue& entry : record.value(list).toArray()) {
                const QString key = dedupeKey(entry.toObject(), keys);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                united.append(entry);
            }
        }
        // Set even when no record had an entry, so a merged record has the four lists in every
        // case, possibly empty.
        merged.insert(list, united);
    }
    return merged;
}
