#include "ContactRows.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {
constexpr int kBlockRows = 512;
}

void ContactRows::clear()
{
    m_names.clear();
    // The blocks keep their memory for the next load of the list.
    for (QVector<QVariant>& block : m_blocks)
        block.clear();
    m_size = 0;
    m_columns = 0;
    m_idColumn = -1;
}

const QVariant& ContactRows::value(int row, int column) const
{
    return m_blocks.at(row / kBlockRows).at((row % kBlockRows) * m_columns + column);
}

QVector<QVariant>& ContactRows::addRow()
{
    const int block = m_size / kBlockRows;
    if (block == m_blocks.size()) {
        m_blocks.append(QVector<QVariant>());
        m_blocks.last().reserve(kBlockRows * m_columns);
    }
    ++m_size;
    return m_blocks[block];
}

void ContactRows::read(QSqlQuery& query, int columns, int* lastValue)
{
    clear();
    const QSqlRecord rec = query.record();
    m_columns = columns < 0 ? rec.count() : std::min(columns, rec.count());
    m_names.reserve(m_columns);
    for (int i = 0; i < m_columns; ++i)
        m_names.append(rec.fieldName(i));
    m_idColumn = m_names.indexOf(QStringLiteral("id"));
    if (m_columns == 0)
        return;
    while (query.next()) {
        if (lastValue && m_size == 0)
            *lastValue = query.value(m_columns).toInt();
        QVector<QVariant>& block = addRow();
        for (int i = 0; i < m_columns; ++i)
            block.append(query.value(i));
    }
}

void ContactRows::readMore(QSqlQuery& query)
{
    if (m_columns == 0 || query.record().count() < m_columns) {
        if (isEmpty())
            read(query);
        return;
    }
    while (query.next()) {
        QVector<QVariant>& block = addRow();
        for (int i = 0; i < m_columns; ++i)
            block.append(query.value(i));
    }
}

QVariantMap ContactRows::record(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= size())
        return map;
    for (int i = 0; i < m_columns; ++i)
        map.insert(m_names.at(i), value(row, i));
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
        return text.remove(QLatin1Char(' '));
    };
    row.insert(QStringLiteral("full_name"), joined({"prefix", "first_name", "middle_name", "last_name", "suffix"}));
    row.insert(QStringLiteral("full_name2"), joined({"last_name", "middle_name", "first_name", "prefix", "suffix"}));
}

int ContactRows::id(int row) const
{
    if (m_idColumn < 0 || row < 0 || row >= size())
        return 0;
    return value(row, m_idColumn).toInt();
}

void ContactRows::removeAt(int row)
{
    if (row < 0 || row >= size())
        return;
    int block = row / kBlockRows;
    m_blocks[block].remove((row % kBlockRows) * m_columns, m_columns);
    // Every later block gives its first row to the one before it.
    for (++block; block < m_blocks.size() && !m_blocks.at(block).isEmpty(); ++block) {
        QVector<QVariant>& from = m_blocks[block];
        for (int i = 0; i < m_columns; ++i)
            m_blocks[block - 1].append(from.at(i));
        from.remove(0, m_columns);
    }
    --m_size;
}
