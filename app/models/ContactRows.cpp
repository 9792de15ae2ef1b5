#include "ContactRows.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

void ContactRows::clear()
{
    m_names.clear();
    m_values.clear();
    m_columns = 0;
    m_idColumn = -1;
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
    while (query.next()) {
        if (lastValue && m_values.isEmpty())
            *lastValue = query.value(m_columns).toInt();
        for (int i = 0; i < m_columns; ++i)
            m_values.append(query.value(i));
    }
    m_values.squeeze();
}

void ContactRows::append(const ContactRows& more)
{
    if (more.isEmpty())
        return;
    if (isEmpty()) {
        *this = more;
        return;
    }
    if (more.m_names != m_names)
        return;
    m_values += more.m_values;
}

QVariantMap ContactRows::record(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= size())
        return map;
    const QVariant* values = m_values.constData() + row * m_columns;
    for (int i = 0; i < m_columns; ++i)
        map.insert(m_names.at(i), values[i]);
    return map;
}

int ContactRows::id(int row) const
{
    if (m_idColumn < 0 || row < 0 || row >= size())
        return 0;
    return m_values.at(row * m_columns + m_idColumn).toInt();
}

void ContactRows::removeAt(int row)
{
    if (row < 0 || row >= size())
        return;
    m_values.remove(row * m_columns, m_columns);
}
