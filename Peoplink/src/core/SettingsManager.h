#pragma once

#include "PeoplinkGlobal.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

// The user's settings document: one JSON object with the categories
// "General", "Conflicts", "ExportFields" and "FullName", stored as the row
// item='setting' of the Setting table on the default connection. GUI thread.
class PEOPLINK_EXPORT SettingsManager : public QObject
{
public:
    explicit SettingsManager(QObject* parent = nullptr);

    // Reads the stored document; stores the defaults when there is none (or it
    // is not a JSON object). When the row cannot be read, the defaults are used
    // in memory only and nothing is written until a later read succeeds.
    bool load();
    // Puts the default categories into the document and saves it.
    void loadDefaults();
    // Replaces the stored row with the document, in one transaction.
    bool save();
    // Changes one key of an existing category and saves; a missing category
    // changes nothing. True only when the change is stored.
    bool updateSetting(const QString& category, const QString& key, const QVariant& value);

    QJsonObject categoryObject(const QString& category) const;
    QVariantMap categorySettings(const QString& category) const;

    static QJsonObject defaultDocument();

private:
    enum class StoredRow { Object, NotObject, Missing, Unreadable };
    struct Change
    {
        QString category;
        QString key;
        QVariant value;
    };

    StoredRow readStored(QJsonObject& document) const;
    bool recoverStoredDocument();
    bool applyChange(const Change& change);

    QJsonObject m_document;
    // The stored row could not be read: the document holds defaults that must
    // not replace it. Changes made meanwhile are kept and replayed.
    bool m_readFailed = false;
    QList<Change> m_pending;
};
