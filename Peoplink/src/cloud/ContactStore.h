#pragma once

#include "CloudContact.h"
#include "PeoplinkGlobal.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

// What a written Contact row's updated_at holds: the time to the millisecond.
// A full pass tells the rows it stored from those written before it began by it.
#define PEOPLINK_CONTACT_WRITE_TIME "strftime('%Y-%m-%d %H:%M:%f', 'now')"

// The engine's Contact rows. The static lookups run on the default connection
// and log why they failed. An instance writes the services' contacts and owns
// the statements: every write works on the connection it is given and on that
// connection's thread only.
class PEOPLINK_EXPORT ContactStore
{
public:
    using Pairs = QList<QPair<int, QString>>; // (local id, cloud id)

    // (id, cloud id) of the contacts among ids ("12,15"), of the account when
    // accountId >= 0; an empty cloud id when the row has none. Nothing when
    // the ids are not a list of integers.
    static Pairs cloudIds(const QString& ids, int accountId = -1);
    // (id, trimmed cloud id) of the account's contacts among idsJson that have
    // a cloud id, by id.
    static bool accountCloudContacts(const QString& idsJson, int accountId, Pairs* out);
    // (id, trimmed cloud id) of the account's live contacts in the label (its
    // api_group_id) that have a cloud id, by id.
    static Pairs labelMembers(const QString& labelId, int accountId);

    struct Row
    {
        int accountId = 0;
        QString etag;
        QString cloudId;
    };
    // False when there is no such contact.
    static bool find(int contactId, Row* out);
    // The ids among ids that are live contacts of the account.
    static QSet<qint64> liveIds(int accountId, const QList<qint64>& ids);
    // How many live contacts of the account have that cloud id; invalid when
    // the statement failed.
    static QVariant liveCount(const QString& cloudId, int accountId);

    ContactStore();
    ~ContactStore();
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    // Between these two calls the statements of writes on db are prepared once
    // and reused, across transactions too. End the batch before db is closed.
    void beginStatementBatch(QSqlDatabase db);
    void endStatementBatch();

    // save() in a savepoint: on false nothing of it stays. Joins the caller's
    // transaction when there is one; caller names the failure in the log.
    bool inSavepoint(QSqlDatabase& db, const char* caller, const std::function<bool()>& save);

    // One contact stored (its lists replace the stored ones; labels and
    // addresses only when the answer held them) or soft-deleted.
    bool saveContact(int accountId, const CloudContact& contact, QSqlDatabase& db);
    // Several, in order, each as saveContact stores it; the child rows of all
    // of them are cleared with one statement per table. On false the caller
    // rolls back (its savepoint or transaction): some may have been written.
    bool saveContacts(int accountId, const QVector<CloudContact>& contacts, QSqlDatabase& db);
    // A page inside the caller's transaction, in page order, each contact as
    // saveContact stores it with all its lists; contacts without id are
    // skipped, a cloud id of another account's row fails the page. On false
    // the caller rolls its transaction back.
    bool savePageInCallerTransaction(int accountId, const QVector<CloudContact>& page, QSqlDatabase& db);
    // A page in one transaction of its own, rolled back as a whole on false;
    // another account's rows are left alone, and a photo address that did not
    // change keeps its download mark.
    bool savePageAlone(int accountId, const QVector<CloudContact>& page, QSqlDatabase db);

    // The account's local group of that name (exact match), created when missing;
    // its api_group_id, or an empty string on failure.
    QString addGroupRecord(const QString& name, int accountId, QSqlDatabase db);
    // Insert or update a group the service lists; its row id, -1 on failure.
    int saveGroup(int accountId, const CloudGroup& group, QSqlDatabase db);

    // table and column names come from the program's own code, never from outside.
    QVariant querySingleValue(const QString& table, const QString& column, const QString& conditionColumn,
                              const QVariant& conditionValue, QSqlDatabase db);
    bool deleteRecord(const QString& table, const QString& column, const QVariant& value, QSqlDatabase db);

private:
    struct StatementBatch;
    struct ChildInserts;
    struct PageStatements;
    // A saved contact of a page and the labels its child rows get.
    struct PageChildren
    {
        int contactId = 0;
        const CloudContact* contact = nullptr;
        QStringList labelIds;
    };

    // A prepared statement: the batch's when one is open on db, else scratch.
    QSqlQuery& statement(QSqlDatabase& db, const QString& sql, QSqlQuery& scratch, bool* ok);
    bool execStatement(QSqlDatabase& db, const QString& sql);

    // The contact row: stored (contactId its id) or soft-deleted (contactId 0).
    bool saveContactRow(int accountId, const CloudContact& c, QSqlDatabase& db, int* contactId);
    // The four child inserts, from the batch when one is open; false when one
    // could not be prepared. labelSource: labels are stored with an empty source.
    bool prepareChildInserts(QSqlDatabase& db, bool labelSource, ChildInserts* out);
    bool insertChildRows(int contactId, const CloudContact& c, const QStringList& labelIds, ChildInserts& inserts);
    // The child rows of the contacts, one statement per table (the rows handed
    // over as JSON); a statement per row for values JSON cannot carry as they
    // are. False (logged) at the first statement that fails.
    bool insertChildRowsTogether(const QVector<PageChildren>& contacts, bool labelSource, QSqlDatabase& db);
    // Removes the child rows of contacts, one statement per child table: of
    // each table the contacts its array (of ids) names, in the order Emails,
    // PhoneNumbers, Labels, Addresses.
    bool clearChildRows(const QJsonArray (&contactIds)[4], QSqlDatabase& db);
    // The same for one list of contacts in every table.
    bool clearChildRows(const QJsonArray& contactIds, QSqlDatabase& db);
    // One child table's rows (table: 0 to 3, in the order above) of the
    // contacts contactIds names as JSON array text.
    bool clearChildRowsOf(int table, const QString& contactIds, QSqlDatabase& db);
    // Each contact's child rows replace those it had; false (logged) at the
    // first statement that fails.
    bool replaceChildRows(const QVector<PageChildren>& contacts, bool labelSource, QSqlDatabase& db);
    // The account's rows among cloudIds (a JSON array of texts), through one
    // statement kept for the batch; false with error set when it failed.
    bool findPageContacts(int accountId, const QJsonArray& cloudIds, QSqlDatabase& db,
                          const std::function<void(const QString& cloudId, int id)>& found, QString* error);
    bool savePageRow(int accountId, const CloudContact& c, PageStatements& s, QHash<QString, int>& idOf,
                     PageChildren* entry);
    QString pageGroupId(const QString& name, int accountId, PageStatements& s);
    bool savePageRows(int accountId, const QVector<CloudContact>& page, QSqlDatabase& db);
    bool replacePageChildRows(int accountId, const QMap<QString, const CloudContact*>& saved, QSqlDatabase& db);

    std::unique_ptr<StatementBatch> m_batch;
};
