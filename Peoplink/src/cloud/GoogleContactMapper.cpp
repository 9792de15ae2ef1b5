/*
 * Turns the JSON of Google contacts and contact groups into the CloudContact and CloudGroup values
 * used by the rest of the program. page calls person for each object in a list, and person fills
 * one contact with the helpers above it, taking the first entry of fields that the service sends
 * as arrays but the contact holds once. The functions share no state and report no errors: a
 * missing or mistyped JSON part reads as an empty object, array or default value.
 */
#include "GoogleContactMapper.h"

#include <QJsonArray>

namespace {

// A missing or empty array gives an empty object, so callers can read keys from the result without
// a check.
QJsonObject firstOf(const QJsonObject& o, const char* arrayKey)
{
    const QJsonArray a = o.value(QLatin1String(arrayKey)).toArray();
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

// A membership of another kind gives an empty object; its resource name is then empty, and
// isStoredMembership rejects it.
QJsonObject membershipOf(const QJsonValue& m)
{
    return m.toObject().value(QLatin1String("contactGroupMembership")).toObject();
}

// Every contact is in "My contacts": that membership is no label.
bool isStoredMembership(const QString& resourceName)
{
    return !resourceName.isEmpty() && !resourceName.contains(QLatin1String("myContacts"));
}

QVector<CloudContact::Entry> entries(const QJsonObject& p, const char* key)
{
    QVector<CloudContact::Entry> out;
    for (const QJsonValue& value : p.value(QLatin1String(key)).toArray()) {
        const QJsonObject o = value.toObject();
        const bool primary =
            o.value(QLatin1String("metadata")).toObject().value(QLatin1String("primary")).toBool();
        // The order of the service is kept, and an entry without metadata counts as not primary.
        out.append({cloudText(o, "value"), cloudText(o, "type"), primary ? 1 : 0});
    }
    return out;
}

void readName(const QJsonObject& p, CloudContact& c)
{
    const QJsonObject name = firstOf(p, "names");
    c.firstName = cloudText(name, "givenName");
    c.lastName = cloudText(name, "familyName");
    c.middleName = cloudText(name, "middleName");
    c.displayName = cloudText(name, "displayName");
    c.prefix = cloudText(name, "honorificPrefix");
    c.suffix = cloudText(name, "honorificSuffix");
    c.nickname = cloudText(firstOf(p, "nicknames"), "value");
}

void readLabels(const QJsonObject& p, CloudContact& c)
{
    // Tells an answer without memberships from one with an empty list, which both leave labelIds
    // empty.
    c.labelsGiven = p.contains(QLatin1String("memberships"));
    for (const QJsonValue& m : p.value(QLatin1String("memberships")).toArray()) {
        const QJsonObject membership = membershipOf(m);
        // Sets the favorite mark but does not clear it. The starred group is not filtered out
        // below, so its resource name is stored as a label too.
        if (membership.value(QLatin1String("contactGroupId")).toString() == QLatin1String("starred"))
            c.favorite = 1;
        const QString name = membership.value(QLatin1String("contactGroupResourceName")).toString();
        if (isStoredMembership(name))
            c.labelIds.append(name);
    }
}

} // namespace

namespace GoogleContactMapper {

CloudContact person(const QJsonObject& p)
{
    CloudContact c;
    c.cloudId = cloudText(p, "resourceName");
    c.etag = cloudText(p, "etag");
    readName(p, c);
    const QJsonObject org = firstOf(p, "organizations");
    c.organization = cloudText(org, "name");
    c.jobTitle = cloudText(org, "title");
    const QString date = birthday(p);
    // birthday returns a null string when there is no entry; it becomes a null value of string
    // type, not an empty text.
    c.birthday = date.isNull() ? QVariant(QVariant::String) : QVariant(date);
    // A placeholder (the coloured letter, default: true) is no photo.
    c.avatarPath = QVariant(QVariant::String);
    for (const QJsonValue& photo : p.value(QLatin1String("photos")).toArray()) {
        // A photo without the default flag counts as a real one, and the first real one wins.
        if (!photo.toObject().value(QLatin1String("default")).toBool()) {
            c.avatarPath = cloudText(photo.toObject(), "url");
            break;
        }
    }
    c.notes = cloudText(firstOf(p, "biographies"), "value");
    c.homeUrl = cloudText(firstOf(p, "urls"), "value");
    c.deleted = p.value(QLatin1String("metadata")).toObject().value(QLatin1String("deleted")).toBool();
    c.emails = entries(p, "emailAddresses");
    c.phones = entries(p, "phoneNumbers");
    readLabels(p, c);
    // As with labelsGiven, separates a missing field from an empty list.
    c.addressesGiven = p.contains(QLatin1String("addresses"));
    for (const QJsonValue& value : p.value(QLatin1String("addresses")).toArray()) {
        const QJsonObject a = value.toObject();
        // The five address parts are stored by position: street, city, region, postal code,
        // country. A change of order here changes their meaning for readers of the list.
        c.addresses.append({{cloudText(a, "streetAddress"), cloudText(a, "city"), cloudText(a, "region"),
                             cloudText(a, "postalCode"), cloudText(a, "country")},
                            cloudText(a, "type")});
    }
    return c;
}

// Elements that are not objects are skipped, so the result can be shorter than items and positions
// need not match.
QVector<CloudContact> page(const QJsonArray& items)
{
    QVector<CloudContact> persons;
    persons.reserve(items.size());
    for (const QJsonValue& element : items) {
        if (element.isObject())
            persons.append(person(element.toObject()));
    }
    return persons;
}

CloudGroup group(const QJsonObject& contactGroup)
{
    // A group without a memberCount gets 0.
    return {cloudText(contactGroup, "resourceName"), cloudText(contactGroup, "formattedName"),
            cloudText(contactGroup, "etag"), contactGroup.value(QLatin1String("memberCount")).toInt()};
}

// Builds the text from the first birthday entry. Month and day are padded to two digits and the
// year is not: 1990, 5, 9 gives "1990-05-09", while a date without a year gives "0-05-09".
QString birthday(const QJsonObject& person)
{
    const QJsonArray birthdays = person.value(QLatin1String("birthdays")).toArray();
    if (birthdays.isEmpty())
        return QString();
    const QJsonObject date = birthdays.first().toObject().value(QLatin1String("date")).toObject();
    return QStringLiteral("%1-%2-%3")
        .arg(date.value(QLatin1String("year")).toInt())
        .arg(date.value(QLatin1String("month")).toInt(), 2, 10, QLatin1Char('0'))
        .arg(date.value(QLatin1String("day")).toInt(), 2, 10, QLatin1Char('0'));
}

} // namespace GoogleContactMapper
