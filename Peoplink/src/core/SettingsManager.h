#pragma once

#include <QJsonObject>
#include <QObject>
#include <QVariantMap>

// The user's settings document, stored as one row of the Setting table.
class SettingsManager : public QObject
{
public:
    explicit SettingsManager(QObject* parent = nullptr) : QObject(parent) {}

    bool load() { return true; }
    QJsonObject categoryObject(const QString& category) const
    {
        return m_document.value(category).toObject();
    }
    QVariantMap categorySettings(const QString& category) const
    {
        return categoryObject(category).toVariantMap();
    }
    void updateSetting(const QString&, const QString&, const QVariant&) {}

private:
    QJsonObject m_document;
};
