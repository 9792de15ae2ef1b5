#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A row read from the database, column name to value. Copies carry the record
// only, never the parent, so rows can live by value in a vector.
class RecordData : public QObject
{
public:
    explicit RecordData(const QVariantMap& record = QVariantMap(), QObject* parent = nullptr)
        : QObject(parent), m_record(record)
    {
    }
    RecordData(const RecordData& other) : QObject(nullptr), m_record(other.m_record) {}
    RecordData& operator=(const RecordData& other)
    {
        m_record = other.m_record;
        return *this;
    }

protected:
    QVariant column(const char* name) const { return m_record.value(QLatin1String(name)); }
    void setColumn(const char* name, const QVariant& value) { m_record.insert(QLatin1String(name), value); }

private:
    QVariantMap m_record;
};
