#include "DbSqliteHelper.h"

#include "ContactRows.h"
#include "RostEnums.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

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

DbSqliteHelper::Rows runRows(const DbSqliteHelper::ListQuery& query)
{
    const QString sql = query.sql();
    debugStatement(query.debugLabel, sql);
    return runRows(sql, query.values, query.errorPrefix);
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

QString searchBody()
{
    // One pass over the account's contacts: a contact matching in several
    // fields (or several e-mails) still comes back once. The pattern is bound
    // once and each child table is searched once, not once per contact.
    const QString fullName = QStringLiteral(
        "REPLACE(IFNULL(c.prefix,'')||IFNULL(c.first_name,'')||IFNULL(c.middle_name,'')"
        "||IFNULL(c.last_name,'')||IFNULL(c.suffix,''),' ','')");
    const QString fullName2 = QStringLiteral(
        "REPLACE(IFNULL(c.last_name,'')||IFNULL(c.middle_name,'')||IFNULL(c.first_name,'')"
        "||IFNULL(c.prefix,'')||IFNULL(c.suffix,''),' ','')");
    const QString pat = QStringLiteral("(SELECT pat FROM p)");
    return QStringLiteral("SELECT %1,%2 AS full_name,%3 AS full_name2"
                          " FROM Contact c WHERE c.account_id=? AND c.is_deleted=0 AND ("
                          "c.middle_name LIKE %4 OR c.first_name LIKE %4 OR c.last_name LIKE %4"
                          " OR c.display_name LIKE %4 OR %2 LIKE %4 OR %3 LIKE %4"
                          " OR c.id IN (SELECT e.contact_id FROM Emails e, p WHERE e.email LIKE p.pat)"
                          " OR c.id IN (SELECT e.contact_id FROM PhoneNumbers e, p WHERE e.phone_number LIKE p.pat)"
                          " OR c.id IN (SELECT e.contact_id FROM Addresses e, p WHERE e.street LIKE p.pat"
                          " OR e.city LIKE p.pat OR e.state LIKE p.pat OR e.postal_code LIKE p.pat"
                          " OR e.country LIKE p.pat))")
        .arg(QLatin1String(kListColumns), fullName, fullName2, pat);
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

QString DbSqliteHelper::ListQuery::sql() const
{
    return (with.isEmpty() ? QString() : QStringLiteral("WITH ") + with + QLatin1Char(' ')) + body + order;
}

QString DbSqliteHelper::allContactsStatement(int sortOption)
{
    return allContactsQuery(0, sortOption).sql();
}

DbSqliteHelper::ListQuery DbSqliteHelper::allContactsQuery(int accountId, int sortOption)
{
    return listQuery(QStringLiteral("SELECT %1 FROM Contact c WHERE c.account_id=? And c.is_deleted=0")
                         .arg(QLatin1String(kListColumns)),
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
    return listQuery(QStringLiteral("SELECT id,account_id,middle_name,first_name,last_name FROM Contact  c"
                                    " WHERE account_id =? AND is_deleted = 1"),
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
    ListQuery q = listQuery(searchBody(), int(RostEnums::SortOption::SortByFirstName),
                            {searchPattern(text), accountId}, "getContactsByDisplayName Error executing query: ",
                            "Generated SQL:");
    // The pattern is bound once, in p, and read by every comparison.
    q.with = QStringLiteral("p(pat) AS (SELECT ?)");
    return q;
}

bool DbSqliteHelper::readContactRows(const ListQuery& query, ContactRows* rows, int limit, int offset, int* total)
{
    rows->clear();
    if (total)
        *total = 0;
    const bool paged = limit >= 0 && query.pageable;
    QString sql = query.sql();
    QVariantList values = query.values;
    if (paged) {
        // The matches are found once (m); the page is cut from them, and their
        // number rides along in a last column.
        sql = QStringLiteral("WITH %1m AS MATERIALIZED (%2) SELECT c.*, (SELECT COUNT(*) FROM m) FROM m c%3"
                             " LIMIT ? OFFSET ?")
                  .arg(query.with.isEmpty() ? QString() : query.with + QStringLiteral(", "), query.body,
                       query.order);
        values << limit << std::max(0, offset);
    }
    debugStatement(query.debugLabel, sql);
    QSqlQuery q;
    if (!execute(q, sql, values, query.errorPrefix))
        return false;
    if (!paged) {
        rows->read(q);
        if (total)
            *total = rows->size();
        return true;
    }
    const int columns = q.record().count() - 1;
    int found = -1;
    rows->read(q, columns, &found);
    if (total)
        *total = found >= 0 ? found : (offset > 0 ? -1 : 0);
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
