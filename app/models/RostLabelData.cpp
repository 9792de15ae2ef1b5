/*
 * Reads a label's fields out of one variant map at each call, so a key the map lacks gives an
 * empty string or 0. A rename writes into that same map.
 */
#include "RostLabelData.h"

RostLabelData::RostLabelData(const QVariantMap& record, QObject* parent) : QObject(parent), m_record(record) {}

// Only the record is copied: the new object has no parent, so its creator must manage its
// lifetime.
RostLabelData::RostLabelData(const RostLabelData& other) : QObject(nullptr), m_record(other.m_record) {}

RostLabelData& RostLabelData::operator=(const RostLabelData& other)
{
    m_record = other.m_record;
    return *this;
}

QString RostLabelData::name() const
{
    return m_record.value(QStringLiteral("name")).toString();
}

int RostLabelData::id() const
{
    return m_record.value(QStringLiteral("id")).toInt();
}

QString RostLabelData::groupId() const
{
    return m_record.value(QStringLiteral("api_group_id")).toString();
}

void RostLabelData::setName(const QString& newName)
{
    m_record.insert(QStringLiteral("name"), newName);
}
