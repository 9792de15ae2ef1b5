#pragma once

#include "ContactStore.h"
#include "PeoplinkGlobal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

// Turns Google persons, Graph contacts and Google contact groups into rows of
// the local database: each service's mapper reads the answer into a
// CloudContact, the contact store writes it. Every call works on the
// connection it is given and on that connection's thread only.
class PEOPLINK_EXPORT ContactParser : public QObject
{
    Q_OBJECT
public:
    explicit ContactParser(QObject* parent = nullptr);
    ~ContactParser() override;

    // Between these two calls the statements of saves on db are prepared once
    // and reused, across transactions too. End the batch before db is closed.
    void beginStatementBatch(QSqlDatabase db) { m_store.beginStatementBatch(db); }
    void endStatementBatch() { m_store.endStatementBatch(); }

    // One person (1) or Graph contact (7), stored or soft-deleted. Atomic: on
    // false nothing of the contact was changed. Joins the caller's transaction
    // when there is one.
    bool parseAndSaveContact(int accountId, int cloudType, const QJsonObject& person, QSqlDatabase db);
    // Several, each stored as parseAndSaveContact stores it (all or nothing);
    // the i-th entry says whether the i-th was. Joins the caller's transaction
    // when there is one.
    QVector<bool> saveContacts(int accountId, int cloudType, const QList<QJsonObject>& persons, QSqlDatabase db);

    // A page of Graph contacts inside the caller's transaction, in page order,
    // each stored or soft-deleted as parseAndSaveContact does; contacts
    // without id are skipped. On false the caller rolls its transaction back.
    bool saveGraphPage(int accountId, const QJsonArray& page, QSqlDatabase db);

    // A page of Google persons in one transaction. On false the page was rolled
    // back as a whole.
    bool saveContactsPage(int accountId, int cloudType, const QJsonArray& page, QSqlDatabase db);

    // The account's local group of that name (exact match), created when missing;
    // its api_group_id, or an empty string on failure.
    QString addGroupRecord(const QString& name, int accountId, QSqlDatabase db)
    {
        return m_store.addGroupRecord(name, accountId, db);
    }

    // Insert or update a Google contact group; -1 for other clouds or on failure.
    int saveGoogleGroup(int accountId, int cloudType, const QJsonObject& contactGroup, QSqlDatabase db);

    // table and column names come from the program's own code, never from outside.
    QVariant querySingleValue(const QString& table, const QString& column, const QString& conditionColumn,
                              const QVariant& conditionValue, QSqlDatabase db)
    {
        return m_store.querySingleValue(table, column, conditionColumn, conditionValue, db);
    }
    bool deleteRecord(const QString& table, const QString& column, const QVariant& value, QSqlDatabase db)
    {
        return m_store.deleteRecord(table, column, value, db);
    }

    // The store the providers write through.
    ContactStore& store() { return m_store; }

    // Cloud identity of a person or Graph contact; empty when it has none.
    static QString cloudIdOf(int cloudType, const QJsonObject& person);

    static QString googleBirthday(const QJsonObject& person);
    static QString graphBirthday(const QJsonObject& contact);

private:
    ContactStore m_store;
};
