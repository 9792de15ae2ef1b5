#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

// A contact as a service's answer gives it, in the shape it is stored in: the
// Contact row's columns and the child rows. Texts a service left out are null
// (stored as NULL).
struct CloudContact
{
    QVariant cloudId, etag, firstName, lastName, middleName, displayName, nickname, organization, jobTitle,
        birthday, avatarPath, notes, prefix, suffix, homeUrl;
    int favorite = 0;
    bool deleted = false; // the service reports the contact as removed

    // An e-mail address or phone number.
    struct Entry
    {
        QVariant value;
        QVariant type;
        int primary = 0;
    };
    struct Address
    {
        QVariantList parts; // street, city, region, postal code, country
        QVariant type;
    };
    QVector<Entry> emails;
    QVector<Entry> phones;
    QVector<Address> addresses;
    // Labels by the group's api_group_id, and by name (the account's group of
    // that name, made when missing).
    QStringList labelIds;
    QStringList labelNames;
    // Whether the answer held labels and addresses at all: a contact saved on
    // its own keeps its stored ones when not.
    bool labelsGiven = true;
    bool addressesGiven = true;

    QString id() const { return cloudId.toString(); }
};

// A contact group (label) as a service lists it.
struct CloudGroup
{
    QVariant groupId, name, etag;
    int memberCount = 0;
};

// A string member of a service's object, or a null text (stored as NULL) when
// it is absent, null or not a string.
inline QVariant cloudText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? QVariant(v.toString()) : QVariant(QVariant::String);
}
