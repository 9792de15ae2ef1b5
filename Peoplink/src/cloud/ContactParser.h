#pragma once

#include "PeoplinkGlobal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

// Turns Google persons, Graph contacts and Google contact groups into rows of
// the local database. Every call works on the connection it is given and on
// that connection's thread only; the parser keeps no state between calls.
class PEOPLINK_EXPORT ContactParser : public QObject
{
    Q_OBJECT
public:
    // A contact row's values as a service answer gives them.
    struct ContactValues;

    explicit ContactParser(QObject* parent = nullptr);
    ~ContactParser() override;

    // Between these two calls the statements of saves on db are prepared once
    // and reused, across transactions too. End the batch before db is closed.
    void beginStatementBatch(QSqlDatabase db);
    void endStatementBatch();

    // One person (1) or Graph contact (7), stored or soft-deleted. Atomic: on
    // false nothing of the contact was changed. Joins the caller's transaction
    // when there is one.
    bool parseAndSaveContact(int accountId, int cloudType, const QJsonObject& person, QSqlDatabase db);

    // A page of Graph contacts inside the caller's transaction, in page order,
    // each stored or soft-deleted as parseAndSaveContact does; contacts
    // without id are skipped. On false the caller rolls its transaction back.
    bool saveGraphPage(int accountId, const QJsonArray& page, QSqlDatabase db);

    // A page of Google persons in one transaction. On false the page was rolled
    // back as a whole.
    bool saveContactsPage(int accountId, int cloudType, const QJsonArray& page, QSqlDatabase db);

    // The account's local group of that name (exact match), created when missing;
    // its api_group_id, or an empty string on failure.
    QString addGroupRecord(const QString& name, int accountId, QSqlDatabase db);

    // Insert or update a Google contact group; -1 for other clouds or on failure.
    int saveGoogleGroup(int accountId, int cloudType, const QJsonObject& contactGroup, QSqlDatabase db);

    // table and column names come from the program's own code, never from outside.
    QVariant querySingleValue(const QString& table, const QString& column, const QString& conditionColumn,
                              const QVariant& conditionValue, QSqlDatabase db);
    bool deleteRecord(const QString& table, const QString& column, const QVariant& value, QSqlDatabase db);

    // The services' readers, called by the providers inside the savepoint of
    // parseAndSaveContact: a Google person, a Graph contact.
    bool savePerson(int accountId, const QJsonObject& person, QSqlDatabase& db);
    bool saveGraphContact(int accountId, const QJsonObject& contact, QSqlDatabase& db);
    // A page of Google persons in one transaction of its own.
    bool savePersonsPage(int accountId, const QJsonArray& page, QSqlDatabase db);

    // Cloud identity of a person or Graph contact; empty when it has none.
    static QString cloudIdOf(int cloudType, const QJsonObject& person);

    static QString googleBirthday(const QJsonObject& person);
    static QString graphBirthday(const QJsonObject& contact);

private:
    struct StatementBatch;
    // A prepared statement: the batch's when one is open on db, else scratch.
    QSqlQuery& statement(QSqlDatabase& db, const QString& sql, QSqlQuery& scratch, bool* ok);
    bool execStatement(QSqlDatabase& db, const QString& sql);

    // The contact row: stored (contactId its id) or soft-deleted (contactId 0).
    bool saveContactRow(int accountId, const ContactValues& v, QSqlDatabase& db, int* contactId);
    bool saveGoogleChildRows(int contactId, const QJsonObject& person, QSqlDatabase& db);
    bool saveGraphChildRows(int contactId, const QJsonObject& contact, int accountId, QSqlDatabase& db);
    bool replaceChildRows(int accountId, const QMap<QString, QJsonObject>& persons, QSqlDatabase& db);
    QMap<int, QJsonObject> contactIdsForCloudIds(int accountId, const QMap<QString, QJsonObject>& persons,
                                                 QSqlDatabase& db, bool* ok);
    // The four child inserts (labels through labelSql), from the batch when
    // one is open; false when one could not be prepared.
    struct ChildInserts;
    bool prepareChildInserts(QSqlDatabase& db, const QString& labelSql, ChildInserts* out);
    // The child rows of Graph contacts: each one's e-mails, phones, labels
    // (groupIds) and addresses replace those it had; false (logged) at the
    // first statement that fails.
    struct GraphChildRows
    {
        int contactId = 0;
        QJsonObject contact;
        QStringList groupIds;
    };
    bool replaceGraphChildRows(const QVector<GraphChildRows>& contacts, QSqlDatabase& db);
    bool insertGraphChildRows(int contactId, const QJsonObject& contact, const QStringList& groupIds,
                              ChildInserts& inserts);
    // Removes the child rows of the contacts contactIds (a JSON array of ids),
    // one statement per child table; false with the table and error set.
    bool clearChildRows(const QJsonArray& contactIds, QSqlDatabase& db, QString* failedTable, QString* error);
    // The account's rows among cloudIds (a JSON array of texts), through one
    // statement kept for the batch; false with error set when it failed.
    bool findPageContacts(int accountId, const QJsonArray& cloudIds, QSqlDatabase& db,
                          const std::function<void(const QString& cloudId, int id)>& found, QString* error);

    bool insertEmail(int contactId, const QVariant& email, const QVariant& type, int isPrimary, QSqlDatabase& db);
    bool insertPhoneNumber(int contactId, const QVariant& number, const QVariant& type, int isPrimary,
                           QSqlDatabase& db);
    bool insertAddress(int contactId, const QVariantList& parts, const QVariant& type, QSqlDatabase& db);
    bool insertLabel(int contactId, const QString& labelName, QSqlDatabase& db);

    std::unique_ptr<StatementBatch> m_batch;
};
