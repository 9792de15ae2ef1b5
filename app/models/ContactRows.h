#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

class QSqlQuery;

// The rows of a contact list statement as read, one flat table of values.
// A list keeps these and makes a row's ContactData only when the row is
// shown or worked on: a map and an object per row cost several times the
// values themselves, and most rows of a long list are never shown.
class ContactRows
{
public:
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();

    // Replaces the content with every remaining row of an executed query:
    // its first `columns` columns (all when negative). When `lastValue` is
    // given it receives the column after those of the first row, as an int.
    void read(QSqlQuery& query, int columns = -1, int* lastValue = nullptr);
    // Adds every remaining row of an executed query of the same columns after
    // these (reads them all when there are none yet).
    void readMore(QSqlQuery& query);

    // The row as DbSqliteHelper::recordToMap gives it: column name to value;
    // with joined names (set before reading) also those.
    QVariantMap record(int row) const;
    void setJoinedNames(bool on) { m_joinedNames = on; }
    // Adds full_name (prefix, first, middle and last name and suffix) and
    // full_name2 (last, middle and first name, prefix and suffix), each
    // joined with every blank removed, a missing part taken as empty.
    static void addJoinedNames(QVariantMap& row);
    // The "id" column as an integer; 0 when there is none.
    int id(int row) const;
    void removeAt(int row);

private:
    const QVariant& value(int row, int column) const;
    // The block that takes one more row, whose values the caller appends.
    QVector<QVariant>& addRow();

    QVector<QString> m_names;
    // Row after row, m_columns values each, in blocks of a fixed number of
    // rows: reading a long list never copies what it read before.
    QVector<QVector<QVariant>> m_blocks;
    int m_size = 0;
    int m_columns = 0;
    int m_idColumn = -1;
    bool m_joinedNames = false;
};
