#include "DbSqliteHelper.h"

#include "ContactRows.h"
#include "RostEnums.h"
#include "SqliteHandle.h"
#include "SqliteStatement.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace {

const char kListColumns[] =
    "c.id,c.account_id,c.middle_name,c.first_name,c.last_name,c.is_favorites,c.prefix,c.suffix";

// Reads every row of an executed query; field names are looked up once.
void appendRows(QSqlQuery& q, DbSqliteHelper::Rows& out)
{
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    QVector<QString> names(n);
    for (int i = 0; i < n; ++i)
        names[i] = rec.fieldName(i);
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < n; ++i)
            row.insert(names.at(i), q.value(i));
        out.append(row);
    }
}

void debugStatement(const char* label, const QString& sql)
{
    if (!label)
        return;
    if (*label)
        qDebug() << label << sql;
    else
        qDebug() << sql;
}

// Prepares, binds by position and executes; a failure is logged with errorPrefix.
bool execute(QSqlQuery& q, const QString& sql, const QVariantList& values, const char* errorPrefix)
{
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        ok = q.exec();
    }
    if (!ok && errorPrefix)
        uiLog(QLatin1String(errorPrefix) + q.lastError().text());
    return ok;
}

DbSqliteHelper::Rows runRows(const QString& sql, const QVariantList& values, const char* errorPrefix)
{
    DbSqliteHelper::Rows rows;
    QSqlQuery q;
    if (execute(q, sql, values, errorPrefix))
        appendRows(q, rows);
    return rows;
}

// The first column of a count's one row; -1 when the statement fails.
int countRows(const QString& sql, const QVariantList& values, const char* errorPrefix)
{
    QSqlQuery q;
    return execute(q, sql, values, errorPrefix) && q.next() ? q.value(0).toInt() : -1;
}

// Index matches are many when there is more than one in this share of the
// account's contacts: walking the list then reads fewer pages than looking
// each match up.
constexpr int kManyShare = 8;

// The statement of a whole read. A search of many index matches for its
// account walks the list keeping them; one of few looks them up and sorts them.
QString wholeStatement(const DbSqliteHelper::ListQuery& query)
{
    if (query.manyBody.isEmpty())
        return query.wholeSql();
    const int matches =
        countRows(query.probe, {query.probeValue, std::numeric_limits<int>::max()}, query.errorPrefix);
    if (matches <= 0)
        return query.wholeSql();
    const qint64 limit = qint64(matches) * kManyShare;
    const int contacts = countRows(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM Contact INDEXED BY"
                                                  " idx_contact_account WHERE account_id = ? AND is_deleted = 0"
                                                  " LIMIT ?)"),
                                   {query.accountId, limit}, query.errorPrefix);
    return query.wholeSql(contacts < 0 || contacts >= limit);
}

DbSqliteHelper::Rows runRows(const DbSqliteHelper::ListQuery& query)
{
    const QString sql = wholeStatement(query);
    debugStatement(query.debugLabel, sql);
    DbSqliteHelper::Rows rows = runRows(sql, query.values, query.errorPrefix);
    if (query.joinedNames) {
        for (QVariantMap& row : rows)
            ContactRows::addJoinedNames(row);
    }
    return rows;
}

// Rows of one child table keyed by contact_id, appended in statement order.
void runGrouped(const QString& sql, const QString& idsJson, DbSqliteHelper::GroupedRows& byContact)
{
    QSqlQuery q;
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return;
    q.addBindValue(idsJson);
    if (!q.exec())
        return;
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    const int idColumn = rec.indexOf(QStringLiteral("contact_id"));
    QVector<QString> names(n);
    for (int i = 0; i < n; ++i)
        names[i] = rec.fieldName(i);
    // A contact's rows arrive together, so the group found last is usually the right one.
    int lastId = 0;
    QVector<QVariantMap>* group = nullptr;
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < n; ++i)
            row.insert(names.at(i), q.value(i));
        const int id = q.value(idColumn).toInt();
        if (!group || id != lastId) {
            group = &byContact[id];
            lastId = id;
        }
        group->append(row);
    }
}

QString firstLastOrder(const char* first, const char* last)
{
    // Named contacts starting with an ASCII letter, then other first characters,
    // then contacts with neither name; inside a group by the lower-cased name.
    const QString f = QLatin1String(first), l = QLatin1String(last);
    const QString fEmpty = QStringLiteral("IFNULL(%1,'')=''").arg(f);
    const QString lEmpty = QStringLiteral("IFNULL(%1,'')=''").arg(l);
    const QString head = QStringLiteral("SUBSTR(%1,1,1)").arg(f);
    return QStringLiteral(" ORDER BY CASE WHEN %1 AND %2 THEN 2"
                          " WHEN NOT %1 AND NOT (%3 BETWEEN 'A' AND 'Z' OR %3 BETWEEN 'a' AND 'z') THEN 1"
                          " ELSE 0 END,"
                          " LOWER(CASE WHEN %1 THEN %5 ELSE %4 END),"
                          " LOWER(%5),"
                          " c.id")
        .arg(fEmpty, lEmpty, head, f, l);
}

// Orders whose keys are list columns, so a page can be sorted from the list's own rows.
bool ordersByListColumns(int sortOption)
{
    switch (static_cast<RostEnums::SortOption>(sortOption)) {
    case RostEnums::SortOption::SortByCompany:
    case RostEnums::SortOption::SortByRecentlyAdded:
    case RostEnums::SortOption::SortByDeletedDate:
        return false;
    default:
        return true;
    }
}

// The contacts of a list. Without an order the rows come in the table's
// order, as they always have, and not in the order of the index that also
// holds the list's columns.
QString listTable(int sortOption)
{
    return DbSqliteHelper::orderByClause(sortOption).isEmpty()
               ? QStringLiteral("Contact c INDEXED BY idx_contact_account")
               : QStringLiteral("Contact c");
}

DbSqliteHelper::ListQuery listQuery(const QString& body, int sortOption, const QVariantList& values,
                                    const char* errorPrefix, const char* debugLabel = nullptr)
{
    DbSqliteHelper::ListQuery q;
    q.body = body;
    q.order = DbSqliteHelper::orderByClause(sortOption);
    q.values = values;
    q.errorPrefix = errorPrefix;
    q.debugLabel = debugLabel;
    q.pageable = ordersByListColumns(sortOption);
    return q;
}

// Index matches (hit) a page may sort instead of walking the list: at most
// a few milliseconds of sorting; above it the walk finds its page soon.
constexpr int kFewMatches = 1500;

const char kPending[] = "(SELECT contact_id FROM ContactSearchPending)";

QString fullNameColumns()
{
    return QStringLiteral("REPLACE(IFNULL(c.prefix,'')||IFNULL(c.first_name,'')||IFNULL(c.middle_name,'')"
                          "||IFNULL(c.last_name,'')||IFNULL(c.suffix,''),' ','')");
}

QString fullName2Columns()
{
    return QStringLiteral("REPLACE(IFNULL(c.last_name,'')||IFNULL(c.middle_name,'')||IFNULL(c.first_name,'')"
                          "||IFNULL(c.prefix,'')||IFNULL(c.suffix,''),' ','')");
}

// A contact matches when the pattern (bound once, in p) is in a name, the
// names joined without blanks, an e-mail, a phone number or an address field.
// displayNameLast: the display name, the one field the first-name order index
// does not hold, is compared after the others, so that a walk of that index
// reads a contact's row only for a contact nothing else matched.
QString searchMatch(bool displayNameLast = false)
{
    const QString pat = QStringLiteral("(SELECT pat FROM p)");
    const QString displayName = QStringLiteral(" OR c.display_name LIKE %1").arg(pat);
    return QStringLiteral("c.middle_name LIKE %3 OR c.first_name LIKE %3 OR c.last_name LIKE %3"
                          "%4 OR %1 LIKE %3 OR %2 LIKE %3"
                          " OR EXISTS (SELECT 1 FROM Emails e WHERE e.contact_id = c.id AND e.email LIKE %3)"
                          " OR EXISTS (SELECT 1 FROM PhoneNumbers e WHERE e.contact_id = c.id"
                          " AND e.phone_number LIKE %3)"
                          " OR EXISTS (SELECT 1 FROM Addresses e WHERE e.contact_id = c.id AND (e.street LIKE %3"
                          " OR e.city LIKE %3 OR e.state LIKE %3 OR e.postal_code LIKE %3 OR e.country LIKE %3))"
                          "%5")
        .arg(fullNameColumns(), fullName2Columns(), pat, displayNameLast ? QString() : displayName,
             displayNameLast ? displayName : QString());
}

// The joined names the rows carry are made from the read names when a row is
// used (ContactRows::addJoinedNames): made by SQLite for every match, they
// cost a third of a search that matches most contacts.
QString searchSelect(const QString& from, const QString& match)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE c.account_id=? AND c.is_deleted=0 AND (%3)")
        .arg(QLatin1String(kListColumns), from, match);
}

// The search index's row of a contact holds its names joined without blanks
// and every other searched field: for a text without blanks and wildcards,
// the row matches exactly when one of the fields does. Rows of contacts
// changed since the engine's last commit may be old: those contacts are
// compared field by field.
bool indexAnswers(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar ch : text) {
        if (ch.isSpace() || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            return false;
    }
    return true;
}

// The search index's query for a text: each run of three characters in it,
// quoted. A row holding them all may hold the text, and every row holding the
// text holds them (the index folds case at least as LIKE does), so the rows
// it finds are compared field by field after. Empty for a text of fewer than
// three characters, or one that is not well-formed.
QString trigramQuery(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return QString();
    }
    const QVector<uint> points = text.toUcs4();
    QStringList parts;
    for (int i = 0; i + 3 <= points.size(); ++i) {
        QString part = QString::fromUcs4(points.constData() + i, 3);
        part.replace(QLatin1Char('"'), QLatin1String("\"\""));
        parts << QLatin1Char('"') + part + QLatin1Char('"');
    }
    parts.removeDuplicates();
    return parts.join(QLatin1Char(' '));
}

// The e-mails of the contacts whose ids are bound as one JSON array.
QString emailsOfContacts()
{
    return QStringLiteral("SELECT contact_id, id, email, type FROM Emails"
                          " WHERE contact_id IN (SELECT value FROM json_each(?))");
}

} // namespace

DbSqliteHelper* DbSqliteHelper::instance()
{
    // Created once, on first use, never destroyed.
    static DbSqliteHelper* helper = new DbSqliteHelper;
    return helper;
}

QVariantMap DbSqliteHelper::recordToMap(const QSqlRecord& record)
{
    QVariantMap row;
    for (int i = 0; i < record.count(); ++i)
        row.insert(record.fieldName(i), record.value(i));
    return row;
}

QString DbSqliteHelper::orderByClause(int sortOption)
{
    switch (static_cast<RostEnums::SortOption>(sortOption)) {
    case RostEnums::SortOption::SortByFirstName:
        return firstLastOrder("c.first_name", "c.last_name");
    case RostEnums::SortOption::SortByLastName:
        return firstLastOrder("c.last_name", "c.first_name");
    case RostEnums::SortOption::SortByCompany:
        return QStringLiteral(" ORDER BY LOWER(c.organization) DESC");
    case RostEnums::SortOption::SortByHomeCity:
    case RostEnums::SortOption::SortByWorkCity:
        return QString();
    case RostEnums::SortOption::SortByRecentlyAdded:
        return QStringLiteral(" ORDER BY c.created_at DESC");
    case RostEnums::SortOption::SortByName:
        return QStringLiteral(" ORDER BY c.first_name ASC,c.last_name ASC");
    case RostEnums::SortOption::SortByDeletedDate:
        return QStringLiteral(" ORDER BY c.updated_at DESC");
    }
    return QString();
}

bool DbSqliteHelper::idListToJson(const QString& idList, QString* json)
{
    if (idList.isEmpty()) {
        *json = QStringLiteral("[]");
        return true;
    }
    return idListToJson(idList.split(QLatin1Char(',')), json);
}

bool DbSqliteHelper::idListToJson(const QStringList& ids, QString* json)
{
    QString out = QStringLiteral("[");
    out.reserve(ids.size() * 7 + 2);
    for (int i = 0; i < ids.size(); ++i) {
        const QString& id = ids.at(i);
        // Decimal digits only, short enough to stay an integer.
        if (id.isEmpty() || id.size() > 18)
            return false;
        for (const QChar ch : id) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
        }
        if (i)
            out += QLatin1Char(',');
        out += QString::number(id.toLongLong());
    }
    out += QLatin1Char(']');
    *json = out;
    return true;
}

DbSqliteHelper::Rows DbSqliteHelper::getUserAccounts(const QString& defaultAccount)
{
    if (defaultAccount.isEmpty())
        return runRows(QStringLiteral("Select account,id,cloud_id from Account"), {},
                       "getUserAccounts Error executing query: ");
    return runRows(QStringLiteral("SELECT account,id,cloud_id FROM Account"
                                  " ORDER BY CASE WHEN account = ? THEN 0 ELSE 1 END, id ASC"),
                   {defaultAccount}, "getUserAccounts Error executing query: ");
}

DbSqliteHelper::Rows DbSqliteHelper::getAccountLabels(int accountId)
{
    return runRows(QStringLiteral("Select name,id,api_group_id from Groups WHERE Groups.account_id=?"
                                  " AND Groups.api_group_id != 'contactGroups/starred' "),
                   {accountId}, "getAccountLabels Error executing query: ");
}

QString DbSqliteHelper::ListQuery::wholeSql(bool few) const
{
    // A whole read of a search takes the rows the index matches, unless it
    // has a form of its own.
    if (!wholeBody.isEmpty())
        return (with.isEmpty() ? QString() : QStringLiteral("WITH ") + with + QLatin1Char(' ')) + wholeBody + order;
    if (few || manyBody.isEmpty())
        return sql(hasFewForm());
    return QStringLiteral("WITH ") + fewWith + QLatin1Char(' ') + manyBody + order;
}

QString DbSqliteHelper::ListQuery::sql(bool few) const
{
    const QString& w = few ? fewWith : with;
    return (w.isEmpty() ? QString() : QStringLiteral("WITH ") + w + QLatin1Char(' ')) + (few ? fewBody : body) + order;
}

QString DbSqliteHelper::allContactsStatement(int sortOption)
{
    return allContactsQuery(0, sortOption).sql();
}

DbSqliteHelper::ListQuery DbSqliteHelper::allContactsQuery(int accountId, int sortOption)
{
    return listQuery(QStringLiteral("SELECT %1 FROM %2 WHERE c.account_id=? And c.is_deleted=0")
                         .arg(QLatin1String(kListColumns), listTable(sortOption)),
                     sortOption, {accountId}, "getAllContactsByAccountId Error executing query: ", "");
}

DbSqliteHelper::ListQuery DbSqliteHelper::favoriteContactsQuery(int accountId)
{
    return listQuery(
        QStringLiteral("SELECT %1 FROM Contact c WHERE c.account_id =?  AND c.is_deleted=0 AND c.is_favorites=1 ")
            .arg(QLatin1String(kListColumns)),
        int(RostEnums::SortOption::SortByFirstName), {accountId},
        "getFavoriteContactsByAccountId Error executing query: ");
}

DbSqliteHelper::ListQuery DbSqliteHelper::deletedContactsQuery(int accountId, int sortOption)
{
    return listQuery(QStringLiteral("SELECT id,account_id,middle_name,first_name,last_name FROM %1"
                                    " WHERE account_id =? AND is_deleted = 1")
                         .arg(listTable(sortOption)),
                     sortOption, {accountId}, "getDeletedContactsByAccountId Error executing query: ", "");
}

DbSqliteHelper::ListQuery DbSqliteHelper::contactsByLabelQuery(int accountId, const QString& label, int sortOption)
{
    return listQuery(QStringLiteral("SELECT %1 FROM Contact c JOIN Labels l ON c.id = l.contact_id"
                                    " WHERE c.account_id=? AND l.label_name = ? AND c.is_deleted = 0")
                         .arg(QLatin1String(kListColumns)),
                     sortOption, {accountId, label}, "getContactsByLabel Error executing query: ");
}

DbSqliteHelper::ListQuery DbSqliteHelper::contactsByDisplayNameQuery(int accountId, const QString& text)
{
    // The list is walked in its order (the first-name order index), so a page
    // stops at its last row instead of sorting every match.
    const QString walk = QStringLiteral("Contact c INDEXED BY idx_contact_first_name_order");
    const QString pattern = searchPattern(text);
    // The pattern is bound once, in p, and read by every comparison.
    const QString with = QStringLiteral("p(pat) AS (SELECT ?)");
    const auto query = [&](const QString& body, const QVariantList& values = {}, const QString& w = {}) {
        ListQuery q = listQuery(body, int(RostEnums::SortOption::SortByFirstName),
                                values.isEmpty() ? QVariantList{pattern, accountId} : values,
                                "getContactsByDisplayName Error executing query: ", "Generated SQL:");
        q.with = w.isEmpty() ? with : w;
        q.joinedNames = true;
        return q;
    };
    // Every match: found through the account's contacts, then sorted.
    const QString whole = searchSelect(QStringLiteral("Contact c INDEXED BY idx_contact_account"), searchMatch());
    if (!indexAnswers(text)) {
        ListQuery q = query(searchSelect(walk, searchMatch()));
        q.wholeBody = whole;
        return q;
    }

    const QString pending = QLatin1String(kPending);
    const QString inIndex = QStringLiteral("(c.id NOT IN %1 AND (SELECT s.text FROM ContactSearch s"
                                           " WHERE s.rowid = c.id) LIKE (SELECT pat FROM p))"
                                           " OR (c.id IN %1 AND (%2))")
                                .arg(pending, searchMatch());
    const QString trigrams = trigramQuery(text);
    if (!trigrams.isEmpty()) {
        // The index's matches read from its lists alone: a LIKE on the index
        // reads the text of every candidate row, a table as large as the
        // contacts'. Contacts changed since the index's last commit are
        // compared too; every match is compared field by field.
        ListQuery q = query(searchSelect(walk, inIndex), {pattern, trigrams, accountId},
                            QStringLiteral("p(pat, q) AS (SELECT ?, ?)"));
        q.fewWith = q.with + QStringLiteral(", hit(id) AS (SELECT rowid FROM ContactSearch"
                                            " WHERE ContactSearch MATCH (SELECT q FROM p)"
                                            " UNION ALL SELECT contact_id FROM ContactSearchPending)");
        // Looked up by id (IN, no index but the rowid), not joined: a join
        // made SQLite build a Bloom filter from every contact of the account
        // first, so a search of a few matches read the whole table.
        q.fewBody = searchSelect(QStringLiteral("Contact c NOT INDEXED"),
                                 QStringLiteral("c.id IN hit AND (%1)").arg(searchMatch()));
        // Many matches are kept while the list's index is walked in its
        // order: the walk reads fewer pages than their rows and sorts nothing.
        q.manyBody = searchSelect(walk, QStringLiteral("c.id IN hit AND (%1)").arg(searchMatch(true)));
        q.probe = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM ContactSearch WHERE ContactSearch MATCH ?"
                                 " LIMIT ?)");
        q.probeValue = trigrams;
        q.probeLimit = kFewMatches;
        q.accountId = accountId;
        return q;
    }
    // Shorter than a trigram (or not well-formed), the text is compared by
    // SQLite with every row of the index (+text): the index's own LIKE takes
    // a text of three bytes or more for its trigrams, so one or two letters
    // outside ASCII found nothing; with fewer bytes it reads every row too.
    ListQuery q = query(searchSelect(walk, inIndex));
    q.fewWith = with + QStringLiteral(", hit(id) AS (SELECT rowid FROM ContactSearch"
                                      " WHERE +text LIKE (SELECT pat FROM p) AND rowid NOT IN %1"
                                      " UNION ALL SELECT contact_id FROM ContactSearchPending)")
                           .arg(pending);
    q.fewBody = searchSelect(QStringLiteral("Contact c NOT INDEXED"),
                             QStringLiteral("c.id IN hit AND (c.id NOT IN %1 OR (%2))").arg(pending, searchMatch()));
    q.probe = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM ContactSearch WHERE +text LIKE ? LIMIT ?)");
    q.probeValue = pattern;
    q.probeLimit = kFewMatches;
    // Shorter than a trigram, the text makes the index read the row of every
    // contact of every account: a whole read walks the account's list in its
    // order instead, field by field. So short a text matches most contacts by
    // the fields the walk's index holds or by their child rows, and sorting
    // every match grows faster than the list.
    if (text.size() < 3)
        q.wholeBody = searchSelect(walk, searchMatch(true));
    return q;
}

bool DbSqliteHelper::readContactRows(const ListQuery& query, ContactRows* rows, int limit, int offset, bool* more)
{
    rows->clear();
    return readRows(query, rows, limit, offset, more);
}

bool DbSqliteHelper::readMoreContactRows(const ListQuery& query, ContactRows* rows, int limit, bool* more)
{
    return readRows(query, rows, limit, rows->size(), more);
}

bool DbSqliteHelper::readRows(const ListQuery& query, ContactRows* rows, int limit, int offset, bool* more)
{
    if (more)
        *more = false;
    const bool paged = limit >= 0 && query.pageable;
    bool few = false;
    if (query.hasFewForm() && paged) {
        // How many rows the index matches, counted no further than the limit.
        const int matches = countRows(query.probe, {query.probeValue, query.probeLimit}, query.errorPrefix);
        few = matches >= 0 && matches < query.probeLimit;
    }
    QString sql = paged ? query.sql(few) : wholeStatement(query);
    QVariantList values = query.values;
    if (paged) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        values << limit << std::max(0, offset);
    }
    debugStatement(query.debugLabel, sql);
    // Stepped through SQLite itself: the SQL driver's row cache of QVariants
    // costs as much again as a long list's rows.
    SqliteStatement statement(QSqlDatabase::database(), sql);
    bool ok = statement.isValid();
    for (int i = 0; ok && i < values.size(); ++i)
        ok = statement.bind(i + 1, values.at(i));
    const int before = rows->size();
    rows->setJoinedNames(query.joinedNames);
    if (!ok || !rows->readMore(statement.get())) {
        if (query.errorPrefix)
            uiLog(QLatin1String(query.errorPrefix) + statement.error());
        return false;
    }
    // A whole page may have rows after it; the next page tells.
    if (more)
        *more = paged && limit > 0 && rows->size() - before == limit;
    return true;
}

DbSqliteHelper::Rows DbSqliteHelper::getAllContactsByAccountId(int accountId, int sortOption)
{
    return runRows(allContactsQuery(accountId, sortOption));
}

DbSqliteHelper::Rows DbSqliteHelper::getFavoriteContactsByAccountId(int accountId)
{
    return runRows(favoriteContactsQuery(accountId));
}

DbSqliteHelper::Rows DbSqliteHelper::getDeletedContactsByAccountId(int accountId, int sortOption)
{
    return runRows(deletedContactsQuery(accountId, sortOption));
}

DbSqliteHelper::Rows DbSqliteHelper::getContactsByLabel(int accountId, const QString& label, int sortOption)
{
    return runRows(contactsByLabelQuery(accountId, label, sortOption));
}

QString DbSqliteHelper::searchStatement()
{
    return contactsByDisplayNameQuery(0, QString()).sql();
}

QString DbSqliteHelper::searchPattern(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

DbSqliteHelper::Rows DbSqliteHelper::getContactsByDisplayName(int accountId, const QString& text)
{
    return runRows(contactsByDisplayNameQuery(accountId, text));
}

DbSqliteHelper::ListCounts DbSqliteHelper::contactCounts(int accountId)
{
    // A list's every load asks again, though nothing changed: the counts walk
    // every contact of the account. They are kept until a change shows, by
    // this connection (its change count) or committed by another (the
    // file's data version).
    const auto stamp = [] {
        QSqlQuery version;
        const qint64 other = version.exec(QStringLiteral("PRAGMA data_version")) && version.next()
                                 ? version.value(0).toLongLong()
                                 : -1;
        sqlite3* handle = sqliteHandle(QSqlDatabase::database());
        const qint64 own = handle ? sqlite3_total_changes(handle) : -1;
        return qMakePair(other, own);
    };
    const QPair<qint64, qint64> now = stamp();
    if (now.first >= 0 && now.second >= 0 && m_counted.accountId == accountId && m_counted.stamp == now)
        return m_counted.counts;
    m_counted = {};
    QSqlQuery q;
    q.setForwardOnly(true);
    ListCounts counts;
    const bool ok = q.prepare(QStringLiteral("SELECT TOTAL(is_deleted = 0 AND is_favorites = 1),"
                                             " TOTAL(is_deleted = 0), TOTAL(is_deleted = 1)"
                                             " FROM Contact WHERE account_id = ?"));
    if (ok)
        q.addBindValue(accountId);
    if (!ok || !q.exec()) {
        uiLog(QStringLiteral("contactCounts Error executing query: ") + q.lastError().text());
        return counts;
    }
    if (q.next()) {
        counts.favorites = q.value(0).toInt();
        counts.all = q.value(1).toInt();
        counts.trash = q.value(2).toInt();
        m_counted = {accountId, now, counts};
    }
    return counts;
}

QVariantMap DbSqliteHelper::getContactMoreInfo(int contactId)
{
    const QString sql = QStringLiteral("SELECT Contact.* FROM Contact  WHERE Contact.id=?");
    qDebug() << sql << contactId;
    QSqlQuery q;
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        q.addBindValue(contactId);
        ok = q.exec();
    }
    if (!ok) {
        uiLog(QStringLiteral("getContactMoreInfo Error executing query: ") + q.lastError().text());
        return QVariantMap();
    }
    return q.next() ? recordToMap(q.record()) : QVariantMap();
}

DbSqliteHelper::Rows DbSqliteHelper::getContactMoreInfo(const QString& statement, const QVariantList& values)
{
    return runRows(statement, values, "getContactMoreInfo Error executing query: ");
}

int DbSqliteHelper::latestContactId()
{
    QSqlQuery q;
    q.setForwardOnly(true);
    int id = -1;
    if (q.exec(QStringLiteral("SELECT id FROM Contact ORDER BY id DESC LIMIT 1"))) {
        while (q.next())
            id = q.value(0).toInt();
    }
    return id;
}

void DbSqliteHelper::getEmailsByContactIds(const QString& idList, GroupedRows& byContact)
{
    QString json;
    if (!idListToJson(idList, &json)) {
        uiLog(QStringLiteral("getEmailsByContactIds: rejected an id list that is not decimal ids"));
        return;
    }
    runGrouped(emailsOfContacts(), json, byContact);
}

void DbSqliteHelper::getDetailsByContactIds(const QStringList& ids, GroupedRows& addresses, GroupedRows& emails,
                                            GroupedRows& phones)
{
    QString json;
    if (!idListToJson(ids, &json)) {
        uiLog(QStringLiteral("getDetailsByContactIds: rejected an id list that is not decimal ids"));
        return;
    }
    runGrouped(QStringLiteral("SELECT contact_id, street, city, state, postal_code, country FROM Addresses"
                              " WHERE contact_id IN (SELECT value FROM json_each(?))"),
               json, addresses);
    runGrouped(emailsOfContacts(), json, emails);
    runGrouped(QStringLiteral("SELECT contact_id, id, phone_number, type FROM PhoneNumbers"
                              " WHERE contact_id IN (SELECT value FROM json_each(?))"),
               json, phones);
}

bool DbSqliteHelper::clearTrashContacts(int accountId, const QString& idList)
{
    QString json;
    if (!idListToJson(idList, &json)) {
        uiLog(QStringLiteral("clearTrashContacts Error executing query: not a list of contact ids"));
        return false;
    }
    QSqlQuery q;
    bool ok = q.prepare(QStringLiteral("DELETE FROM Contact WHERE account_id = ? AND is_deleted = 1"
                                       " AND id IN (SELECT value FROM json_each(?))"));
    if (ok) {
        q.addBindValue(accountId);
        q.addBindValue(json);
        ok = q.exec();
    }
    if (!ok) {
        uiLog(QStringLiteral("clearTrashContacts Error executing query: ") + q.lastError().text());
        return false;
    }
    return true;
}
