/*
 * Holds the contact on display and answers the view's questions about it. Showing a contact reads
 * its record and lists from the database unless they are already there, and only then announces
 * it. The pointer is a weak one, so every getter copes with a contact that has been deleted
 * meanwhile.
 */
#include "ContactInfoModel.h"

#include "DbSqliteHelper.h"

#include <QDebug>
#include <QQmlEngine>

ContactInfoModel::ContactInfoModel(QObject* parent) : QObject(parent)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void ContactInfoModel::showContactInfo(ContactData* contact)
{
    if (contact) {
        // Let the view drop the previous contact before it sees the new one.
        m_contact = nullptr;
        emit contactPtrChanged();
        m_contact = contact;
        // The load runs before the second signal, so the view finds complete lists when it reads
        // the new contact. The setters used for it emit nothing themselves.
        if (!contact->detailsLoaded())
            loadDetails(contact);
    } else {
        m_contact = nullptr;
    }
    emit contactPtrChanged();
}

void ContactInfoModel::loadDetails(ContactData* contact)
{
    DbSqliteHelper* db = DbSqliteHelper::instance();
    const int id = contact->id();
    contact->setContactRecord(db->getContactMoreInfo(id));
    contact->setAddresses(db->getContactMoreInfo(QStringLiteral("SELECT * FROM Addresses WHERE contact_id=?"), {id}));
    // Also marks the details as read, even when the list is empty.
    contact->setPhoneNumbers(
        db->getContactMoreInfo(QStringLiteral("SELECT id, phone_number, type FROM PhoneNumbers WHERE contact_id=?"), {id}));
    // A label row stores the group's api_group_id in label_name, so the join is what finds the
    // readable name. The starred group is left out.
    contact->setLabels(db->getContactMoreInfo(
        QStringLiteral("SELECT g.name, g.api_group_id FROM Groups g JOIN Labels l ON g.api_group_id = l.label_name"
                       " WHERE l.contact_id=? AND l.label_name !='contactGroups/starred'"),
        {id}));
}

ContactData* ContactInfoModel::contact()
{
    ContactData* shown = m_contact.data();
    if (shown)
        QQmlEngine::setObjectOwnership(shown, QQmlEngine::CppOwnership);
    return shown;
}

QVariant ContactInfoModel::fullName()
{
    return m_contact ? QVariant(m_contact->displayName()) : QVariant(QString());
}

QVariant ContactInfoModel::moreInfoData(int index, QString key, ContactInfoModel::InfoType flag)
{
    // The cast works because InfoType has the numbers listFor switches on, such as AddressInfo and
    // 2; change both together.
    return m_contact ? m_contact->getInfoData(index, key, int(flag)) : QVariant();
}

int ContactInfoModel::getInfoCount(ContactInfoModel::InfoType flag)
{
    return m_contact ? m_contact->getInfoCount(int(flag)) : 0;
}

bool ContactInfoModel::isEmpty()
{
    // The member is only refreshed here; m_contact decides, also after the contact was destroyed.
    m_isEmptyContact = m_contact.isNull();
    return m_isEmptyContact;
}

QVariant ContactInfoModel::infoData(QString key)
{
    return m_contact ? m_contact->value(key) : QVariant(QString());
}
