/*
 * Copies the rows of an SQLite statement into compact records and turns single rows back into maps
 * on request. The first read notes which statement column feeds each kept column; each row then
 * stores its numbers directly and its name parts as one run in a shared buffer, either bytes or
 * UTF-16. A reader finds a part by the row's start and the lengths before it. That column mapping
 * stays in force until clear, so all rows in between must come from statements with the same
 * columns.
 */
#include "ContactRows.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

// Column names, in ContactRows::Column order.
const char* const kNames[ContactRows::ColumnCount] = {"id",         "account_id", "is_favorites", "middle_name",
                                                      "first_name", "last_name",  "prefix",       "suffix"};

// These keys must stay in the order of kNames and Column, since all three are used with the same
// index.
const QString& keyOf(int column)
{
    static const QString keys[ContactRows::ColumnCount] = {
        QStringLiteral("id"),         QStringLiteral("account_id"), QStringLiteral("is_favorites"),
        QStringLiteral("middle_name"), QStringLiteral("first_name"), QStringLiteral("last_name"),
        QStringLiteral("prefix"),     QStringLiteral("suffix")};
    return keys[column];
}

// Below 0x80 a UTF-8 byte is a whole character with the same Latin-1 code, which is what lets
// value read the bytes back with fromLatin1.
bool isAscii(const unsigned char* bytes, int size)
{
    for (int i = 0; i < size; ++i) {
        if (bytes[i] >= 0x80)
            return false;
    }
    return true;
}

} // namespace

void ContactRows::clear()
{
    // The next load of the list takes about as much again: the memory stays.
    m_rows.resize(0);
    m_text.resize(0);
    m_bytes.resize(0);
    m_hasColumns = false;
}

bool ContactRows::readColumns(sqlite3_stmt* statement)
{
    // Forgets the previous statement's mapping. For "SELECT id, last_name" the Id entry becomes 0
    // and LastName 1, and the other six stay -1.
    std::fill(std::begin(m_source), std::end(m_source), -1);
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        for (int c = 0; name && c < ColumnCount; ++c) {
            // Of a repeated name the last column counts, as in a record map.
            if (std::strcmp(name, kNames[c]) == 0)
                m_source[c] = i;
        }
    }
    m_hasColumns = true;
    return true;
}

bool ContactRows::readMore(sqlite3_stmt* statement)
{
    if (!m_hasColumns)
        readColumns(statement);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        // Zeroed at the start, so a column that is NULL or not selected counts as length 0 and
        // does not shift the parts after it.
        Row row{};
        for (int c = 0; c < kFirstText; ++c) {
            const int from = m_source[c];
            if (from < 0)
                continue;
            // The type is asked before the value is read: the integer read would turn NULL into 0,
            // and SQLite leaves the type undefined after a conversion.
            if (sqlite3_column_type(statement, from) == SQLITE_NULL)
                row.nulls |= 1u << c;
            else
                row.numbers[c] = sqlite3_column_int(statement, from);
        }
        // Names in plain ASCII (most) are kept a byte a character; a row with
        // any other character keeps its names as UTF-16, through SQLite's own
        // conversion, as the SQL driver reads them.
        const unsigned char* parts[kTexts] = {};
        bool ascii = true;
        for (int t = 0; t < kTexts; ++t) {
            const int from = m_source[kFirstText + t];
            if (from < 0)
                continue;
            if (sqlite3_column_type(statement, from) == SQLITE_NULL) {
                row.nulls |= 1u << (kFirstText + t);
                continue;
            }
            parts[t] = sqlite3_column_text(statement, from);
            // The byte count has to follow sqlite3_column_text, so that it measures the UTF-8 form
            // just fetched.
            row.lengths[t] = quint32(sqlite3_column_bytes(statement, from));
            ascii = ascii && isAscii(parts[t], int(row.lengths[t]));
        }
        if (ascii) {
            row.start = quint32(m_bytes.size());
            for (int t = 0; t < kTexts; ++t) {
                if (parts[t])
                    m_bytes.append(reinterpret_cast<const char*>(parts[t]), int(row.lengths[t]));
            }
        } else {
            // Bit 15 lies above the eight column bits, so the marker and the NULL flags share one
            // field.
            row.nulls |= kWide;
            row.start = quint32(m_text.size());
            for (int t = 0; t < kTexts; ++t) {
                if (!parts[t])
                    continue;
                // The conversion to UTF-16 can invalidate the pointer in parts, which from here on
                // only tells that a value exists. The length is taken anew: "Zoë" is 4 bytes in
                // UTF-8 but 3 characters of 2 bytes here.
                const int from = m_source[kFirstText + t];
                const void* text = sqlite3_column_text16(statement, from);
                row.lengths[t] = quint32(sqlite3_column_bytes16(statement, from) / 2);
                m_text.append(static_cast<const QChar*>(text), int(row.lengths[t]));
            }
        }
        m_rows.append(row);
    }
    // Anything but SQLITE_DONE, a busy database included, counts as a failed read.
    return step == SQLITE_DONE;
}

QVariant ContactRows::value(const Row& row, int column) const
{
    // NULL reads as the SQL driver gives it: a null text.
    if (row.nulls & (1u << column))
        return QVariant(QVariant::String);
    if (column < kFirstText)
        return QVariant(qlonglong(row.numbers[column]));
    // Parts lie one after another in Column order. With start 10 and lengths 0, 4 and 5 for
    // middle, first and last name, the last name begins at 14 and is 5 characters long.
    quint32 start = row.start;
    for (int t = 0; t < column - kFirstText; ++t)
        start += row.lengths[t];
    // An empty value stays an empty, not a null, text.
    const int length = int(row.lengths[column - kFirstText]);
    if (row.nulls & kWide)
        return QVariant(QString(m_text.constData() + start, length));
    return QVariant(QString::fromLatin1(m_bytes.constData() + start, length));
}

QVariantMap ContactRows::record(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= size())
        return map;
    const Row& r = m_rows.at(row);
    for (int c = 0; c < ColumnCount; ++c) {
        // A column the statement did not select is absent from the map, whereas a NULL one is
        // present with a null text.
        if (m_source[c] >= 0)
            map.insert(keyOf(c), value(r, c));
    }
    if (m_joinedNames)
        addJoinedNames(map);
    return map;
}

void ContactRows::addJoinedNames(QVariantMap& row)
{
    const auto joined = [&row](std::initializer_list<const char*> keys) {
        QString text = QLatin1String("");
        for (const char* key : keys)
            text += row.value(QLatin1String(key)).toString();
        // Blanks inside a part go too: Dr, "Anna Maria" and Lee give "DrAnnaMariaLee" as full_name
        // and "LeeAnnaMariaDr" as full_name2.
        return text.remove(QLatin1Char(' '));
    };
    row.insert(QStringLiteral("full_name"), joined({"prefix", "first_name", "middle_name", "last_name", "suffix"}));
    row.insert(QStringLiteral("full_name2"), joined({"last_name", "middle_name", "first_name", "prefix", "suffix"}));
}

int ContactRows::id(int row) const
{
    // The mapping is checked first because without an id column the stored number means nothing.
    if (!m_hasColumns || m_source[Id] < 0 || row < 0 || row >= size())
        return 0;
    return m_rows.at(row).numbers[Id];
}

void ContactRows::removeAt(int row)
{
    // The row's characters stay in the shared text until the next load.
    if (row >= 0 && row < size())
        m_rows.remove(row);
}
