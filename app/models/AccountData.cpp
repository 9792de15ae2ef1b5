/*
 * Reads an account's fields by key from a stored map; a missing key yields 0 or an empty string.
 */
#include "AccountData.h"

AccountData::AccountData(const QVariantMap& record, QObject* parent) : QObject(parent), m_record(record) {}

// QObject can't be copied, so the copy takes the record alone and has no parent.
AccountData::AccountData(const AccountData& other) : QObject(nullptr), m_record(other.m_record) {}

AccountData& AccountData::operator=(const AccountData& other)
{
    m_record = other.m_record;
    return *this;
}

int AccountData::accountId() const
{
    return m_record.value(QStringLiteral("id")).toInt();
}

QString AccountData::accountName() const
{
    return m_record.value(QStringLiteral("account")).toString();
}

int AccountData::cloudId() const
{
    return m_record.value(QStringLiteral("cloud_id")).toInt();
}
