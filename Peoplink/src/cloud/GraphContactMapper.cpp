/*
 * Maps Graph contact JSON to CloudContact. contact() fills one record through the helpers for
 * names, phones and addresses, and page() applies it to each element. Missing members do not stop
 * the mapping, so a delta entry that only reports a removal still yields a record with its id and
 * the deleted flag.
 */
#include "GraphContactMapper.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>

namespace {

// The category a favourite carries: the favourite flag, not a label.
const QString kFavourites = QStringLiteral("starred");

// The five parts of an address; empty when none of them holds text.
QVariantList addressParts(const QJsonValue& value)
{
    if (!value.isObject())
        return {};
    const QJsonObject a = value.toObject();
    // The order is fixed: street, city, state, postal code, country. The parts carry no names, so
    // readers of the list depend on their positions.
    const QVariantList parts = {cloudText(a, "street"), cloudText(a, "city"), cloudText(a, "state"),
                                cloudText(a, "postalCode"), cloudText(a, "countryOrRegion")};
    for (const QVariant& p : parts) {
        if (!p.toString().isEmpty())
            return parts;
    }
    return {};
}

// Graph's title becomes the prefix and its generation the suffix.
void readName(const QJsonObject& o, CloudContact& c)
{
    c.firstName = cloudText(o, "givenName");
    c.lastName = cloudText(o, "surname");
    c.middleName = cloudText(o, "middleName");
    c.displayName = cloudText(o, "displayName");
    c.prefix = cloudText(o, "title");
    c.suffix = cloudText(o, "generation");
    c.nickname = cloudText(o, "nickName");
}

// The mobile number first (the primary one), then the business and home numbers.
void readPhones(const QJsonObject& o, CloudContact& c)
{
    const QString mobile = o.value(QLatin1String("mobilePhone")).toString();
    // The 1 marks the primary number. Without a mobile number no phone is marked, as the lists
    // below add theirs with 0.
    if (!mobile.isEmpty())
        c.phones.append({mobile, QStringLiteral("mobilePhone"), 1});
    const std::pair<const char*, const char*> lists[] = {{"businessPhones", "business"}, {"homePhones", "home"}};
    for (const auto& list : lists) {
        for (const QJsonValue& p : o.value(QLatin1String(list.first)).toArray()) {
            if (p.isString())
                c.phones.append({p.toString(), QLatin1String(list.second), 0});
        }
    }
}

} // namespace

namespace GraphContactMapper {

CloudContact contact(const QJsonObject& o)
{
    CloudContact c;
    c.cloudId = cloudText(o, "id");
    c.etag = cloudText(o, "changeKey");
    readName(o, c);
    c.organization = cloudText(o, "companyName");
    c.jobTitle = cloudText(o, "jobTitle");
    const QString date = birthday(o);
    // A missing birthday is stored as a null of string type, which stays distinct from an empty
    // text.
    c.birthday = date.isNull() ? QVariant(QVariant::String) : QVariant(date);
    c.avatarPath = QVariant(QVariant::String);
    c.notes = cloudText(o, "personalNotes");
    c.homeUrl = cloudText(o, "businessHomePage");
    // A delta page reports a deleted contact as an entry with this member, so its presence alone
    // is the signal.
    c.deleted = o.contains(QLatin1String("@removed"));
    for (const QJsonValue& e : o.value(QLatin1String("emailAddresses")).toArray())
        c.emails.append({cloudText(e.toObject(), "address"), QString(QLatin1String("")), 0});
    readPhones(o, c);
    // The favourite category sets the flag and is kept out of the labels: ["starred", "Work"]
    // gives favorite 1 and the single label "Work". The comparison is case-sensitive.
    for (const QJsonValue& category : o.value(QLatin1String("categories")).toArray()) {
        if (category.toString() == kFavourites)
            c.favorite = 1;
        else if (category.isString())
            c.labelNames.append(category.toString());
    }
    const std::pair<const char*, const char*> kinds[] = {
        {"homeAddress", "home"}, {"businessAddress", "business"}, {"otherAddress", "other"}};
    for (const auto& kind : kinds) {
        // An address with five empty parts comes back as an empty list and adds nothing.
        const QVariantList parts = addressParts(o.value(QLatin1String(kind.first)));
        if (!parts.isEmpty())
            c.addresses.append({parts, QLatin1String(kind.second)});
    }
    return c;
}

QVector<CloudContact> page(const QJsonArray& items)
{
    // The result has as many contacts as the page has elements, so positions match.
    QVector<CloudContact> contacts;
    contacts.reserve(items.size());
    for (const QJsonValue& element : items)
        contacts.append(contact(element.toObject()));
    return contacts;
}

QString birthday(const QJsonObject& contact)
{
    const QString value = contact.value(QLatin1String("birthday")).toString();
    if (value.isEmpty())
        return QString();
    // The date as sent: no conversion to local time, which could move the day.
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODate);
    // Text that is no ISO date gives null, the same as no birthday. "1980-05-01T11:59:00Z" passes
    // and becomes "1980-05-01".
    if (!parsed.isValid())
        return QString();
    return QLocale::c().toString(parsed.date(), QStringLiteral("yyyy-MM-dd"));
}

} // namespace GraphContactMapper
