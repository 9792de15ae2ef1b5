#pragma once

#include "ContactData.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

// The contact shown in the detail view. It reads a contact's details the
// first time that contact is shown; the contact list owns the contact.
class ContactInfoModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ContactData* m_contact READ contact NOTIFY contactPtrChanged FINAL)
    Q_PROPERTY(bool m_isEmptyContact READ isEmpty NOTIFY contactPtrChanged FINAL)

public:
    // Which list of a contact is meant; the same numbers ContactData takes.
    enum class InfoType {
        PhoneNumberInfo = 0,
        EmailInfo = 1,
        AddressInfo = 2,
        LabelInfo = 3,
    };
    Q_ENUM(InfoType)

    explicit ContactInfoModel(QObject* parent = nullptr);

    Q_INVOKABLE void showContactInfo(ContactData* contact);
    Q_INVOKABLE ContactData* contact();
    Q_INVOKABLE QVariant fullName();
    Q_INVOKABLE QVariant moreInfoData(int index, QString key, ContactInfoModel::InfoType flag);
    Q_INVOKABLE int getInfoCount(ContactInfoModel::InfoType flag);
    Q_INVOKABLE bool isEmpty();
    Q_INVOKABLE QVariant infoData(QString key);

signals:
    void contactPtrChanged();

private:
    void loadDetails(ContactData* contact);

    bool m_isEmptyContact = true;
    QPointer<ContactData> m_contact;
};
