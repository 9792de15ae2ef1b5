/*
 * Lets a caller choose a kind of contact list once and then read it without knowing which kind it
 * is. The values travel in one parameter map: accountId for each kind, with label or displayName
 * added where the list needs it. A list can be had as ContactData objects from execute, or as a
 * ListQuery from query, which DbSqliteHelper::readContactRows can read page by page. The classes
 * hold no data of their own, so one object can serve different accounts in turn.
 */
#pragma once

#include "ContactData.h"
#include "DbSqliteHelper.h"

#include <QList>
#include <QSharedPointer>
#include <QVariantMap>
#include <QVector>

// How one kind of contact list is read: all, favourites, trash, by label, search.
class QueryContactStrategy
{
public:
    // Virtual so that deleting a derived strategy through a base pointer runs the derived
    // destructor too.
    virtual ~QueryContactStrategy() = default;
    // Replaces the content of contacts rather than adding to it.
    virtual void execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts,
                         int sortOption) = 0;
    // The statement execute runs, for readers that keep the rows compact.
    virtual DbSqliteHelper::ListQuery query(const QVariantMap& params, int sortOption) const = 0;

    QList<QSharedPointer<ContactData>> toContactList(const QVector<QVariantMap>& rows) const;
};

// Favourites always come in first-name order.
class QueryFavoritesContacts : public QueryContactStrategy
{
public:
    void execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts, int sortOption) override;
    DbSqliteHelper::ListQuery query(const QVariantMap& params, int sortOption) const override;
};

class AllContactsQuery : public QueryContactStrategy
{
public:
    void execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts, int sortOption) override;
    DbSqliteHelper::ListQuery query(const QVariantMap& params, int sortOption) const override;
};

class QueryDeletedContacts : public QueryContactStrategy
{
public:
    void execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts, int sortOption) override;
    DbSqliteHelper::ListQuery query(const QVariantMap& params, int sortOption) const override;
};

// Needs the key label in params besides accountId; a missing one is read as an empty string.
class QueryContactsByLabel : public QueryContactStrategy
{
public:
    void execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts, int sortOption) override;
    DbSqliteHelper::ListQuery query(const QVariantMap& params, int sortOption) const override;
};

// A search keeps its own first-name order.
class QueryContactsByName : public QueryContactStrategy
{
public:
    void execute(const QVariantMap& params, QList<QSharedPointer<ContactData>>& contacts, int sortOption) override;
    DbSqliteHelper::ListQuery query(const QVariantMap& params, int sortOption) const override;
};
