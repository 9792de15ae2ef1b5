/*
 * Answers questions about one contact from a record map and four child lists that callers hand in
 * through the setters. The record supplies the ids and name parts, while the engine is asked for
 * the photo path and the name order whenever they are needed. The favourite flag is kept apart
 * from the record, and detailsLoaded tells whether the lists have been filled. Plain setters stay
 * silent; signals come from updateContactRecord, setFavorites and a real change of the checked
 * state.
 */
#include "ContactData.h"

#include "WCloudServer.h"

#include <QQmlEngine>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

// The favourite flag is copied out of the record once; replacing the record later does not touch
// it, so changes go through setFavorites.
ContactData::ContactData(const QVariantMap& record, EngineRef engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_favorite(record.value(QStringLiteral("is_favorites")).toBool()), m_record(record)
{
}

ContactData::ContactData(QObject* parent) : QObject(parent)
{
    // Keeps the QML engine's garbage collector from deleting an object that C++ code owns.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

bool ContactData::isFavorites() const
{
    return m_favorite;
}

bool ContactData::isChecked() const
{
    return m_checked;
}

void ContactData::setCheckedStatus(bool newStatus)
{
    if (newStatus == m_checked)
        return;
    m_checked = newStatus;
    emit checkedStatusChange(newStatus);
}

QVariant ContactData::value(const QString& key) const
{
    // A missing key yields an empty text rather than an invalid QVariant.
    return m_record.value(key, QVariant(QString()));
}

int ContactData::id() const
{
    return m_record.value(QStringLiteral("id")).toInt();
}

int ContactData::accountId() const
{
    return m_record.value(QStringLiteral("account_id")).toInt();
}

QString ContactData::defaultAvatarFor(int contactId)
{
    // Seeding with the id makes the draw repeatable, so a contact keeps its picture; bounded(12u)
    // yields 0 to 11.
    QRandomGenerator generator(static_cast<quint32>(contactId));
    return QStringLiteral("qrc:/res/%1.png").arg(generator.bounded(12u));
}

QString ContactData::getAvatar()
{
    // The engine is asked on every call, so a newly stored photo replaces the default picture;
    // with no path, a URL found earlier is kept.
    const QString path = m_engine->get_contact_photo(accountId(), id());
    if (!path.isEmpty())
        m_avatar = QUrl::fromLocalFile(path).toString();
    else if (m_avatar.isEmpty())
        m_avatar = defaultAvatarFor(id());
    return m_avatar;
}

QString ContactData::displayNameFor(const QVariantMap& record, int showFirstName)
{
    const QString prefix = record.value(QStringLiteral("prefix")).toString();
    const QString first = record.value(QStringLiteral("first_name")).toString();
    const QString middle = record.value(QStringLiteral("middle_name")).toString();
    const QString last = record.value(QStringLiteral("last_name")).toString();
    const QString suffix = record.value(QStringLiteral("suffix")).toString();

    QStringList parts;
    if (showFirstName == 0)
        parts = QStringList{prefix, first, middle, last, suffix};
    else if (showFirstName == 1)
        parts = QStringList{last, middle, first, suffix, prefix};
    // Empty parts go before the join so that no double blanks appear. With prefix Dr, first name
    // Ann and last name Lee, 0 gives "Dr Ann Lee" and 1 gives "Lee Ann Dr"; another value leaves
    // the list empty and ends in "No name".
    parts.removeAll(QString());
    const QString name = parts.join(QLatin1Char(' '));
    return name.isEmpty() ? QStringLiteral("No name") : name;
}

QString ContactData::displayName() const
{
    const QVariantMap general = m_engine->getCategorySettings(QStringLiteral("General"));
    const int showFirstName = general.value(QStringLiteral("show_first_name"), QStringLiteral("0")).toInt();
    return displayNameFor(m_record, showFirstName);
}

int ContactData::phoneNumberCount() const
{
    return m_phoneNumbers.size();
}

int ContactData::emailsCount() const
{
    return m_emails.size();
}

int ContactData::addressesCount() const
{
    return m_addresses.size();
}

int ContactData::labelsCount() const
{
    return m_labels.size();
}

const QVector<QVariantMap>* ContactData::listFor(int flag) const
{
    switch (flag) {
    case 0:
        return &m_phoneNumbers;
    case 1:
        return &m_emails;
    case 2:
        return &m_addresses;
    case 3:
        return &m_labels;
    default:
        return nullptr;
    }
}

QVariant ContactData::getInfoData(int index, const QString& key, int flag) const
{
    const QVector<QVariantMap>* list = listFor(flag);
    // An unknown flag arrives here as a null list and, like a bad index, gives an invalid
    // QVariant.
    if (!list || index < 0 || index >= list->size())
        return QVariant();
    return list->at(index).value(key);
}

int ContactData::getInfoCount(int flag) const
{
    const QVector<QVariantMap>* list = listFor(flag);
    return list ? list->size() : 0;
}

QString ContactData::baseInformation() const
{
    QString text;
    for (const QVariantMap& phone : m_phoneNumbers)
        text += phone.value(QStringLiteral("phone_number")).toString() + QLatin1Char('\n');
    for (const QVariantMap& email : m_emails)
        text += email.value(QStringLiteral("email")).toString() + QLatin1Char('\n');
    static const char* const keys[] = {"street", "city", "state", "postal_code", "country"};
    for (const QVariantMap& address : m_addresses) {
        QStringList parts;
        for (const char* key : keys) {
            const QString k = QLatin1String(key);
            const QString part = address.contains(k) ? address.value(k).toString() : QStringLiteral("null");
            if (!part.isEmpty())
                parts << part;
        }
        // Street "1 Elm" and city "Oslo", with the other three keys present but empty, give two
        // lines and then a blank one that closes the address.
        text += parts.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    }
    return text;
}

void ContactData::setContactRecord(const QVariantMap& record)
{
    m_record = record;
}

void ContactData::updateContactRecord(const QVariantMap& record)
{
    m_record = record;
    emit contactInfoUpdated();
}

void ContactData::setPhoneNumbers(const QVector<QVariantMap>& rows)
{
    m_phoneNumbers = rows;
    // The one setter that marks the details as read, so a loader has to call it even when there
    // are no numbers.
    m_detailsLoaded = true;
}

void ContactData::setEmails(const QVector<QVariantMap>& rows)
{
    m_emails = rows;
}

void ContactData::setAddresses(const QVector<QVariantMap>& rows)
{
    m_addresses = rows;
}

void ContactData::setLabels(const QVector<QVariantMap>& rows)
{
    m_labels = rows;
}

void ContactData::setFavorites(bool favorite)
{
    m_favorite = favorite;
    emit favoritesStatusChanged();
}

bool ContactData::detailsLoaded() const
{
    return m_detailsLoaded;
}
