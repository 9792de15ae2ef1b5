#pragma once

#include "EngineRef.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

class ContactRows;
class QSqlRecord;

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

    // One statement of the contact lists, in parts: its common table
    // expressions (without WITH), its select, its ORDER BY text; its values
    // in order; the start of its error line; with a debugLabel the statement
    // goes to the debug output after that label (an empty label: the statement
    // alone). pageable: the order's keys are all columns of the select.
    //
    // A search through the search index has a second form, few: the same rows
    // found from the index's matches (hit) and sorted. A whole read takes it;
    // a page takes it when probe (bound with probeValue) counts fewer than
    // probeLimit matches, and otherwise the first form, which walks the list
    // in its order and stops after the page. A whole read of many matches
    // (manyBody) walks the list in its order keeping the index's matches,
    // instead of sorting them, when probe counts many matches for the
    // account of accountId. A search with a text the index cannot answer
    // reads a whole list its own way too (wholeBody): every match, then
    // sorted; a text too short for the index walks the whole list in its
    // order, field by field. joinedNames: the rows carry the names joined
    // without blanks (ContactRows::addJoinedNames).
    struct ListQuery
    {
        QString with;
        QString body;
        QString order;
        QVariantList values;
        const char* errorPrefix = nullptr;
        const char* debugLabel = nullptr;
        bool pageable = false;
        QString wholeBody;
        QString fewWith;
        QString fewBody;
        QString probe;
        QVariant probeValue;
        int probeLimit = 0;
        QString manyBody;
        QVariant accountId;
        bool joinedNames = false;

        bool hasFewForm() const { return !fewBody.isEmpty(); }
        // A page's statement (few: the few-matches form), without its LIMIT.
        QString sql(bool few = false) const;
        // The statement of a whole read (few: the few-matches form where it has one).
        QString wholeSql(bool few = true) const;
    };
    static ListQuery allContactsQuery(int accountId, int sortOption);
    static ListQuery favoriteContactsQuery(int accountId);
    static ListQuery deletedContactsQuery(int accountId, int sortOption);
    static ListQuery contactsByLabelQuery(int accountId, const QString& label, int sortOption);
    static ListQuery contactsByDisplayNameQuery(int accountId, const QString& text);

    // The rows of a list statement, kept compact. With a limit (not negative)
    // and a pageable query only the rows from offset on, at most limit of them,
    // are read, and more tells whether there may be rows after them (the page
    // is full): the matches are never all counted. Otherwise every row is read. A failing
    // statement is logged and reads nothing.
    bool readContactRows(const ListQuery& query, ContactRows* rows, int limit = -1, int offset = 0,
                         bool* more = nullptr);
    // The page after the rows held, added to them (no second copy of a long rest).
    bool readMoreContactRows(const ListQuery& query, ContactRows* rows, int limit, bool* more = nullptr);

    Rows getUserAccounts(const QString& defaultAccount);
    Rows getAccountLabels(int accountId);
    Rows getAllContactsByAccountId(int accountId, int sortOption);
    Rows getFavoriteContactsByAccountId(int accountId);
    Rows getDeletedContactsByAccountId(int accountId, int sortOption);
    Rows getContactsByLabel(int accountId, const QString& label, int sortOption);
    Rows getContactsByDisplayName(int accountId, const QString& text);
    // How many contacts the account's favourites, all contacts and trash hold
    // now; zeros when the statement fails.
    struct ListCounts
    {
        int favorites = 0;
        int all = 0;
        int trash = 0;
    };
    ListCounts contactCounts(int accountId);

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
    // The last counts read, and when: the data version and the change count
    // of the program's connection then.
    struct Counted
    {
        int accountId = 0;
        QPair<qint64, qint64> stamp{-1, -1};
        ListCounts counts;
    };
    Counted m_counted;
    static bool readRows(const ListQuery& query, ContactRows* rows, int limit, int offset, bool* more);
};
