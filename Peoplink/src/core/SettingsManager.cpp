#include "SettingsManager.h"

#include "TLogger.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

QJsonObject allTrue(const QStringList& keys)
{
    QJsonObject out;
    for (const QString& key : keys)
        out.insert(key, true);
    return out;
}

QJsonArray textArray(const QStringList& texts)
{
    QJsonArray out;
    for (const QString& text : texts)
        out.append(text);
    return out;
}

bool isListKey(const QString& key)
{
    return key == QLatin1String("allow_prefix") || key == QLatin1String("allow_suffix");
}

// Rolls back to the savepoint unless released.
class SettingsSavepoint
{
public:
    bool begin()
    {
        QSqlQuery q(QSqlDatabase::database());
        m_open = q.exec(QStringLiteral("SAVEPOINT settings_save"));
        if (!m_open)
            m_error = q.lastError().text();
        return m_open;
    }
    bool release()
    {
        QSqlQuery q(QSqlDatabase::database());
        if (!q.exec(QStringLiteral("RELEASE settings_save"))) {
            m_error = q.lastError().text();
            return false;
        }
        m_open = false;
        return true;
    }
    ~SettingsSavepoint()
    {
        if (!m_open)
            return;
        QSqlQuery q(QSqlDatabase::database());
        q.exec(QStringLiteral("ROLLBACK TO settings_save"));
        q.exec(QStringLiteral("RELEASE settings_save"));
    }
    QString error() const { return m_error; }

private:
    bool m_open = false;
    QString m_error;
};

} // namespace

SettingsManager::SettingsManager(QObject* parent) : QObject(parent) {}

QJsonObject SettingsManager::defaultDocument()
{
    QJsonObject general;
    general.insert("show_first_name", 0);
    general.insert("address_format", 0);
    general.insert("default_account", 1);

    QJsonObject conflicts = allTrue({"duplicate_name", "duplicate_contact", "incomplete_name", "blank_name",
                                     "invalid_phone_or_email", "duplicate_phones_in_single_contact",
                                     "duplicate_emails_in_single_contact", "duplicate_addresses_in_single_contact",
                                     "duplicate_phones_in_multiple_contacts", "duplicate_emails_in_multiple_contacts",
                                     "unusual_prefix", "unusual_suffix", "blank_space_in_first_name",
                                     "company_no_job_title"});
    conflicts.insert("empty_notes", false);
    conflicts.insert("allow_prefix",
                     textArray({"1LT",   "1ST",   "2LT",     "2ND",   "3RD",      "Adm",  "Admiral", "Cardinal",
                                "Capt",  "Captain", "CDR",   "Chief", "Col",      "Colonel", "Count", "Cpt",
                                "Doctor", "Dr",   "Gen",     "General", "LCDR",   "Lord", "Lt",      "LTC",
                                "LTG",   "LTJG",  "Maj",     "Major", "MG",       "Mr",   "Mrs",     "Ms",
                                "Pastor", "Prof", "Professor", "Rep", "Reverend", "Sen",  "Senator", "Sir"}));
    conflicts.insert("allow_suffix",
                     textArray({"2nd", "3rd", "4th", "5th", "6th", "BA", "DDS", "ESQ", "I", "II", "III", "IV", "IX",
                                "Jr", "Junior", "MA", "MD", "MS", "PhD", "Sr", "V", "VI", "VII", "VIII", "X"}));

    const QJsonObject exportFields =
        allTrue({"first_name", "last_name", "middle_name", "prefix", "suffix", "nickname", "display_name",
                 "organization", "job_title", "birthday", "phones", "emails", "addresses", "home_url", "notes"});

    QJsonObject fullName = allTrue({"first_name", "middle_name", "last_name"});
    fullName.insert("prefix", false);
    fullName.insert("suffix", false);

    QJsonObject document;
    document.insert("General", general);
    document.insert("Conflicts", conflicts);
    document.insert("ExportFields", exportFields);
    document.insert("FullName", fullName);
    return document;
}

SettingsManager::StoredRow SettingsManager::readStored(QJsonObject& document) const
{
    QSqlQuery q(QSqlDatabase::database());
    if (!q.exec(QStringLiteral("SELECT value FROM Setting where item='setting'"))) {
        splog_d(QString("SettingsManager::load: failed to read the settings: %1").arg(q.lastError().text()));
        return StoredRow::Unreadable;
    }
    if (!q.next()) {
        if (q.lastError().isValid()) {
            splog_d(QString("SettingsManager::load: failed to read the settings: %1").arg(q.lastError().text()));
            return StoredRow::Unreadable;
        }
        return StoredRow::Missing;
    }
    const QByteArray text = q.value(0).toString().toUtf8();
    q.finish();
    const QJsonDocument parsed = QJsonDocument::fromJson(text);
    if (!parsed.isObject())
        return StoredRow::NotObject;
    document = parsed.object();
    return StoredRow::Object;
}

bool SettingsManager::load()
{
    QJsonObject stored;
    const StoredRow row = readStored(stored);
    m_pending.clear();
    m_readFailed = false;
    switch (row) {
    case StoredRow::Object:
        m_document = stored;
        break;
    case StoredRow::NotObject:
        splog_d("SettingsManager::load: the stored settings are not a JSON object; the defaults replace them");
        loadDefaults();
        break;
    case StoredRow::Missing:
        loadDefaults();
        break;
    case StoredRow::Unreadable: {
        // Work with the defaults but keep the stored row: it may be fine.
        const QJsonObject defaults = defaultDocument();
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            m_document.insert(it.key(), it.value());
        m_readFailed = true;
        splog_d("SettingsManager::load: using the default settings without saving them");
        break;
    }
    }
    return true;
}

void SettingsManager::loadDefaults()
{
    const QJsonObject defaults = defaultDocument();
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_document.insert(it.key(), it.value());
    save();
}

bool SettingsManager::recoverStoredDocument()
{
    QJsonObject stored;
    const StoredRow row = readStored(stored);
    if (row == StoredRow::Unreadable)
        return false;
    m_document = row == StoredRow::Object ? stored : defaultDocument();
    m_readFailed = false;
    const QList<Change> pending = m_pending;
    m_pending.clear();
    for (const Change& change : pending)
        applyChange(change);
    return true;
}

bool SettingsManager::save()
{
    if (m_readFailed && !recoverStoredDocument()) {
        qWarning() << "Failed to save settings to database:"
                   << "the stored settings could not be read, so they are kept as they are";
        splog_d("SettingsManager::save: the stored settings could not be read; nothing saved");
        return false;
    }

    const QString json = QString::fromUtf8(QJsonDocument(m_document).toJson(QJsonDocument::Compact));
    SettingsSavepoint savepoint;
    QString error;
    bool ok = savepoint.begin();
    if (!ok) {
        error = savepoint.error();
    } else {
        QSqlQuery remove(QSqlDatabase::database());
        ok = remove.exec(QStringLiteral("DELETE FROM Setting where item='setting'"));
        if (!ok)
            error = remove.lastError().text();
    }
    if (ok) {
        QSqlQuery insert(QSqlDatabase::database());
        insert.prepare(QStringLiteral("INSERT INTO Setting (item,value) VALUES ('setting',:vlaue)"));
        insert.bindValue(QStringLiteral(":vlaue"), json);
        ok = insert.exec();
        if (!ok)
            error = insert.lastError().text();
    }
    if (ok) {
        ok = savepoint.release();
        if (!ok)
            error = savepoint.error();
    }
    if (!ok) {
        qWarning() << "Failed to save settings to database:" << error;
        splog_d(QString("SettingsManager::save: Failed to save settings to database: %1").arg(error));
        return false;
    }
    return true;
}

bool SettingsManager::applyChange(const Change& change)
{
    if (!m_document.contains(change.category))
        return false;
    QJsonObject category = m_document.value(change.category).toObject();
    if (isListKey(change.key)) {
        QJsonArray list;
        for (const QVariant& item : change.value.toList())
            list.append(QJsonValue::fromVariant(item));
        category.insert(change.key, list);
    } else {
        category.insert(change.key, QJsonValue::fromVariant(change.value));
    }
    m_document.insert(change.category, category);
    return true;
}

bool SettingsManager::updateSetting(const QString& category, const QString& key, const QVariant& value)
{
    const Change change{category, key, value};
    if (m_readFailed && !recoverStoredDocument()) {
        // Still unreadable: the change lives in memory until a read succeeds.
        if (applyChange(change)) {
            m_pending.append(change);
            splog_d(QString("SettingsManager::updateSetting: %1/%2 kept in memory; the stored settings could not be "
                            "read")
                        .arg(category, key));
        }
        return false;
    }
    if (!applyChange(change))
        return false;
    return save();
}

QJsonObject SettingsManager::categoryObject(const QString& category) const
{
    return m_document.value(category).toObject();
}

QVariantMap SettingsManager::categorySettings(const QString& category) const
{
    return categoryObject(category).toVariantMap();
}
