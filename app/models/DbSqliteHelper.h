#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

class QSqlRecord;

// Writes one line into the engine's log, marked as coming from the program.
void uiLog(const QString& message);

// The program's only way into the contacts database. It runs on the default
// connection the engine opened and only reads, except for the trash purge.
class DbSqliteHelper : public QObject
{
    Q_OBJECT

public:
    using Rows = QVector<QVariantMap>;
    using GroupedRows = QMap<int, QVector<QVariantMap>>;

    static DbSqliteHelper* instance();

    // Column name (without table alias) to value, in column order.
    static QVariantMap recordToMap(const QSqlRecord& record);
    // ORDER BY text (leading blank) for a RostEnums::SortOption over alias c; empty for no order.
    static QString orderByClause(int sortOption);
    // "12,15" -> "[12,15]". False for anything that is not decimal ids separated by single commas.
    static bool idListToJson(const QString& idList, QString* json);
    static bool idListToJson(const QStringList& ids, QString* json);
    // The list and search statements, for callers that time or inspect them.
    // The list binds the account id; the search binds the pattern, then the account id.
    static QString allContactsStatement(int sortOption);
    static QString searchStatement();
    static QString searchPattern(const QString& text);

    Rows getUserAccounts(const QString& defaultAccount);
    Rows getAccountLabels(int accountId);
    Rows getAllContactsByAccountId(int accountId, int sortOption);
    Rows getFavoriteContactsByAccountId(int accountId);
    Rows getDeletedContactsByAccountId(int accountId, int sortOption);
    Rows getContactsByLabel(int accountId, const QString& label, int sortOption);
    Rows getContactsByDisplayName(int accountId, const QString& text);

    // The whole Contact row; an empty map when there is none.
    QVariantMap getContactMoreInfo(int contactId);
    // Any read statement with its values bound by position; every row.
    Rows getContactMoreInfo(const QString& statement, const QVariantList& values = QVariantList());

    int latestContactId();

    // Append the rows of many contacts, grouped by contact id, one statement per table.
    void getEmailsByContactIds(const QString& idList, GroupedRows& byContact);
    void getDetailsByContactIds(const QStringList& ids, GroupedRows& addresses, GroupedRows& emails,
                                GroupedRows& phones);

    // Purges the listed contacts for good, but only those in the trash of accountId.
    bool clearTrashContacts(int accountId, const QString& idList);

private:
    DbSqliteHelper() = default;
};
