/*
 * Turns a map of parameters into a contact list read through DbSqliteHelper. Each execute takes
 * its values out of the map, calls the matching read and converts the rows with toContactList;
 * each query passes the same values to the matching builder and returns its ListQuery. The two
 * must use the same keys and the same sort option, or a reader working from the ListQuery would
 * show a different list from one using execute.
 */
#include "QueryContactStrategy.h"

#include "DbSqliteHelper.h"

namespace {
// A missing accountId, or one that is not a number, becomes 0 through toInt, with no error
// reported.
int accountOf(const QVariantMap& params)
{
    return params.value(QStringLiteral("accountId")).toInt();
}
} // namespace

// Makes one ContactData per row, in row order, so the order set by the statement survives; no rows
// give an empty list.
QList<QSharedPointer<ContactData>> QueryContactStrategy::toContactList(const QVector<QVariantMap>& rows) const
{
    QList<QSharedPointer<ContactData>> list;
    list.reserve(rows.size());
    for (const QVariantMap& row : rows)
        list.append(QSharedPointer<ContactData>::create(row));
    return list;
}

// contacts is assigned, not appended to, so whatever the caller held in it is replaced. The sort
// option is ignored here.
void QueryFavoritesContacts::execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts,
                                     int)
{
    contacts = toContactList(DbSqliteHelper::instance()->getFavoriteContactsByAccountId(accountOf(params)));
}

void AllContactsQuery::execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts,
                               int sortOption)
{
    contacts = toContactList(DbSqliteHelper::instance()->getAllContactsByAccountId(accountOf(params), sortOption));
}

void QueryDeletedContacts::execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts,
                                   int sortOption)
{
    contacts =
        toContactList(DbSqliteHelper::instance()->getDeletedContactsByAccountId(accountOf(params), sortOption));
}

void QueryContactsByLabel::execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts,
                                   int sortOption)
{
    contacts = toContactList(DbSqliteHelper::instance()->getContactsByLabel(
        accountOf(params), params.value(QStringLiteral("label")).toString(), sortOption));
}

void QueryContactsByName::execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts, int)
{
    // A displayName missing from the map becomes an empty string and is still passed on as the
    // search text.
    contacts = toContactList(DbSqliteHelper::instance()->getContactsByDisplayName(
        accountOf(params), params.value(QStringLiteral("displayName")).toString()));
}

DbSqliteHelper::ListQuery QueryFavoritesContacts::query(const QVariantMap& params, int) const
{
    return DbSqliteHelper::favoriteContactsQuery(accountOf(params));
}

DbSqliteHelper::ListQuery AllContactsQuery::query(const QVariantMap& params, int sortOption) const
{
    return DbSqliteHelper::allContactsQuery(accountOf(params), sortOption);
}

DbSqliteHelper::ListQuery QueryDeletedContacts::query(const QVariantMap& params, int sortOption) const
{
    return DbSqliteHelper::deletedContactsQuery(accountOf(params), sortOption);
}

DbSqliteHelper::ListQuery QueryContactsByLabel::query(const QVariantMap& params, int sortOption) const
{
    return DbSqliteHelper::contactsByLabelQuery(accountOf(params), params.value(QStringLiteral("label")).toString(),
                                                sortOption);
}

DbSqliteHelper::ListQuery QueryContactsByName::query(const QVariantMap& params, int) const
{
    return DbSqliteHelper::contactsByDisplayNameQuery(accountOf(params),
                                                      params.value(QStringLiteral("displayName")).toString());
}
