/*
 * Builds and serves groups of contacts that belong together. Contacts come either from a JSON
 * array of records or from a database row joined with lists looked up by contact id, and both
 * paths create them through makeContact. The group shares ownership of its contacts and hands out
 * plain pointers or texts by index, with an invalid or empty result for an index outside the list.
 */
#include "ContactGroup.h"

#include "DbSqliteHelper.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QStringList>

ContactGroup::ContactGroup(QObject* parent) : QObject(parent)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

QSharedPointer<ContactGroup> ContactGroup::makeGroup()
{
    return QSharedPointer<ContactGroup>(new ContactGroup(), &QObject::deleteLater);
}

QSharedPointer<ContactData> ContactGroup::makeContact(const QVariantMap& record, const EngineRef& engine)
{
    return QSharedPointer<ContactData>(new ContactData(record, engine), &QObject::deleteLater);
}

ContactData* ContactGroup::contactAt(int index) const
{
    return index >= 0 && index < m_contacts.size() ? m_contacts.at(index).data() : nullptr;
}

int ContactGroup::contactCount() const
{
    return m_contacts.size();
}

QVariant ContactGroup::getContact(int index) const
{
    ContactData* contact = contactAt(index);
    if (!contact)
        return QVariant();
    // The shared pointers in m_contacts own the contact, and the constructor makeContact uses does
    // not set this. Without it the QML engine could take the parentless object for its own and
    // delete it a second time.
    QQmlEngine::setObjectOwnership(contact, QQmlEngine::CppOwnership);
    return QVariant::fromValue(static_cast<QObject*>(contact));
}

QString ContactGroup::avatar(int index) const
{
    ContactData* contact = contactAt(index);
    return contact ? contact->getAvatar() : QString();
}

QString ContactGroup::contactName(int index) const
{
    ContactData* contact = contactAt(index);
    return contact ? contact->displayName() : QString();
}

QString ContactGroup::contactInfo(int index) const
{
    ContactData* contact = contactAt(index);
    return contact ? contact->baseInformation() : QString();
}

QString ContactGroup::contactIds() const
{
    // Contacts 12, 7 and 30 give "12,7,30", in the order they were appended; an empty group gives
    // an empty text.
    QStringList ids;
    for (const auto& contact : m_contacts)
        ids << QString::number(contact->id());
    return ids.join(QLatin1Char(','));
}

void ContactGroup::append(const QSharedPointer<ContactData>& contact)
{
    // Null pointers are kept out, which lets contactIds dereference each entry without a check.
    if (contact)
        m_contacts.append(contact);
}

namespace {

QVector<QVariantMap> listOfMaps(const QJsonArray& array)
{
    QVector<QVariantMap> rows;
    // An element that is not an object becomes an empty map, so rows and array elements keep the
    // same count and positions.
    for (const QJsonValue& v : array)
        rows.append(v.toObject().toVariantMap());
    return rows;
}

} // namespace

QSharedPointer<ContactGroup> ContactGroup::fromRecordsJson(const QString& recordsJson, const EngineRef& engine)
{
    QSharedPointer<ContactGroup> group = makeGroup();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(recordsJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        uiLog(QStringLiteral("ContactGroup::fromRecordsJson: the group is not JSON: ") + error.errorString(), engine);
        return group;
    }
    // Valid JSON that is not an array gives an empty array here, so the group stays empty without
    // a log entry.
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject object = v.toObject();
        QSharedPointer<ContactData> contact = makeContact(object.toVariantMap(), engine);
        // The list is set only when the record carries it: setPhoneNumbers marks the details as
        // read, and ContactInfoModel then skips its own database read for this contact.
        if (object.contains(QStringLiteral("phone_numbers")))
            contact->setPhoneNumbers(listOfMaps(object.value(QStringLiteral("phone_numbers")).toArray()));
        if (object.contains(QStringLiteral("emails")))
            contact->setEmails(listOfMaps(object.value(QStringLiteral("emails")).toArray()));
        group->append(contact);
    }
    return group;
}

QSharedPointer<ContactData> ContactGroup::contactFromRow(const QVariantMap& row, const GroupedRows& addresses,
                                                         const GroupedRows& emails, const GroupedRows& phones,
                                                         const EngineRef& engine)
{
    QSharedPointer<ContactData> contact = makeContact(row, engine);
    const int id = contact->id();
    // An id without an entry in a map gets an empty list. Labels are not filled here, though
    // setPhoneNumbers still marks the details as read.
    contact->setAddresses(addresses.value(id));
    contact->setEmails(emails.value(id));
    contact->setPhoneNumbers(phones.value(id));
    return contact;
}
