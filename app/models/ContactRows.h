#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

struct sqlite3_stmt;

// The rows of a contact list statement as read: per row the ids, the
// favourite flag and the five name parts, the names' characters in a text
// the rows share. A list keeps these and makes a row's ContactData only when
// the row is shown or worked on: a map and an object per row cost several
// times the values themselves, and most rows of a long list are never shown.
// Only the columns a list shows or sorts by are kept (see Column); others of
// a statement are left out.
class ContactRows
{
public:
    int size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    void clear();

    // Adds every remaining row of a prepared, bound statement after these.
    // The first read of an empty list takes its columns from the statement;
    // later reads must have the same columns. False when a step fails (the
    // rows read until then stay).
    bool readMore(sqlite3_stmt* statement);

    // The row as DbSqliteHelper::recordToMap gives it: column name to value
    // (integers as qlonglong, NULL as a null text); with joined names (set
    // before reading) also those.
    QVariantMap record(int row) const;
    void setJoinedNames(bool on) { m_joinedNames = on; }
    // Adds full_name (prefix, first, middle and last name and suffix) and
    // full_name2 (last, middle and first name, prefix and suffix), each
    // joined with every blank removed, a missing part taken as empty.
    static void addJoinedNames(QVariantMap& row);
    // The "id" column as an integer; 0 when there is none.
    int id(int row) const;
    void removeAt(int row);

    // The columns kept: integers first, then the name parts.
    enum Column { Id, AccountId, IsFavorites, MiddleName, FirstName, LastName, Prefix, Suffix, ColumnCount };

    static constexpr int kFirstText = MiddleName;
    static constexpr int kTexts = ColumnCount - kFirstText;

    struct Row
    {
        qint32 numbers[kFirstText];
        // Where the row's name parts start (in m_bytes or m_text), and each
        // part's length in characters.
        quint32 start;
        quint32 lengths[kTexts];
        // Bit per Column: the value is NULL; kWide: the names are in m_text.
        quint16 nulls;
    };
    static constexpr quint16 kWide = 1u << 15;

private:
    bool readColumns(sqlite3_stmt* statement);
    QVariant value(const Row& row, int column) const;

    QVector<Row> m_rows;
    // The names of rows in plain ASCII, a byte a character, and of the others.
    QByteArray m_bytes;
    QString m_text;
    // Per Column the statement's column holding it, -1 when it has none.
    int m_source[ColumnCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool m_hasColumns = false;
    bool m_joinedNames = false;
};

Q_DECLARE_TYPEINFO(ContactRows::Row, Q_PRIMITIVE_TYPE);
