#include "CloudContactBuilder.h"
#include "CloudConstants.h"
#include "ContactRecord.h"

#include "TLogger.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString text(const QJsonObject& contact, const char* key)
{
    const QJsonValue v = contact.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

QJsonValue orNull(const QString& value)
{
    return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

// A missing, null or non-array member reads as an empty list.
QJsonArray arrayOf(const QJsonObject& contact, const char* key)
{
    const QJsonValue v = contact.value(QLatin1String(key));
    return v.isArray() ? v.toArray() : QJsonArray();
}

QString valueText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

const QStringList kNumberKeys = {QStringLiteral("number"), QStringLiteral("value"), QStringLiteral("phone_number")};
const QStringList kKindKeys = {QStringLiteral("type"), QStringLiteral("label")};
const QStringList kStreetKeys = {QStringLiteral("streetAddress"), QStringLiteral("street")};
const QStringList kRegionKeys = {QStringLiteral("region"), QStringLiteral("state")};
const QStringList kPostalKeys = {QStringLiteral("postalCode"), QStringLiteral("postal_code")};
const QStringList kCountryKeys = {QStringLiteral("country"), QStringLiteral("country/region")};

} // namespace

QString CloudContactBuilder::firstNonEmpty(const QJsonObject& element, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (!element.contains(key))
            continue;
        const QString value = valueText(element.value(key)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

void CloudContactBuilder::stripEmptyMembers(QJsonObject& object, bool alsoEmptyStrings)
{
    QStringList remove;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue v = it.value();
        if (v.isNull() || (v.isArray() && v.toArray().isEmpty()) || (v.isObject() && v.toObject().isEmpty())
            || (alsoEmptyStrings && v.isString() && v.toString().isEmpty()))
            remove << it.key();
    }
    for (const QString& key : remove)
        object.remove(key);
}

QString CloudContactBuilder::normalizeDate(const QString& text)
{
    return ContactRecord::normalizeDate(text);
}

QJsonValue CloudContactBuilder::buildGoogleBirthdays(const QString& birthday)
{
    if (birthday.isEmpty())
        return QJsonValue::Null;
    QJsonObject date;
    const QString normal = normalizeDate(birthday);
    if (!normal.isEmpty()) {
        const QDate d = QDate::fromString(normal, QStringLiteral("yyyy-MM-dd"));
        date = QJsonObject{{"day", d.day()}, {"month", d.month()}, {"year", d.year()}};
    } else {
        // The reader keeps a birthday without a year as 0-MM-DD: send it back
        // as month and day only.
        static const QRegularExpression yearless(QStringLiteral("^0{1,4}-(\\d{1,2})-(\\d{1,2})$"));
        const QRegularExpressionMatch m = yearless.match(birthday.trimmed());
        const int month = m.hasMatch() ? m.captured(1).toInt() : 0;
        const int day = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (!m.hasMatch() || !QDate(2000, month, day).isValid())
            return QJsonValue::Undefined; // unreadable: left out, so the cloud keeps its value
        date = QJsonObject{{"day", day}, {"month", month}};
    }
    return QJsonArray{QJsonObject{{"date", date}}};
}

QJsonObject CloudContactBuilder::buildGooglePerson(const QJsonObject& contact)
{
    QJsonObject person;
    person.insert("names", QJsonArray{QJsonObject{
                               {"givenName", orNull(text(contact, "first_name"))},
                               {"familyName", orNull(text(contact, "last_name"))},
                               {"middleName", orNull(text(contact, "middle_name"))},
                               {"displayName", orNull(text(contact, "display_name"))},
                               {"honorificPrefix", orNull(text(contact, "prefix"))},
                               {"honorificSuffix", orNull(text(contact, "suffix"))},
                           }});

    const QString nickname = text(contact, "nickname");
    person.insert("nicknames", nickname.isEmpty()
                                   ? QJsonValue(QJsonValue::Null)
                                   : QJsonValue(QJsonArray{QJsonObject{
                                         {"value", nickname}, {"metadata", QJsonObject{{"primary", true}}}}}));

    const QString organization = text(contact, "organization");
    const QString jobTitle = text(contact, "job_title");
    if (organization.isEmpty() && jobTitle.isEmpty()) {
        person.insert("organizations", QJsonValue::Null);
    } else {
        QJsonObject org;
        if (!organization.isEmpty())
            org.insert("name", organization);
        if (!jobTitle.isEmpty())
            org.insert("title", jobTitle);
        person.insert("organizations", QJsonArray{org});
    }

    const QJsonValue birthdays = buildGoogleBirthdays(text(contact, "birthday"));
    if (!birthdays.isUndefined())
        person.insert("birthdays", birthdays);

    const QString avatar = text(contact, "avatar_path");
    if (!avatar.isEmpty())
        person.insert("photos", QJsonArray{QJsonObject{{"url", avatar}}});

    const QString notes = text(contact, "notes");
    person.insert("biographies",
                  notes.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QJsonArray{QJsonObject{{"value", notes}}}));

    const QJsonArray emails = buildEmailAddresses(contact, Cloud::Google);
    person.insert("emailAddresses", emails.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(emails));

    const QJsonArray phones = buildGooglePhoneNumbers(contact);
    person.insert("phoneNumbers", phones.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(phones));

    const QString url = text(contact, "home_url");
    person.insert("urls", url.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QJsonArray{QJsonObject{{"value", url}}}));

    const QJsonArray memberships = buildGoogleMemberships(contact);
    if (!memberships.isEmpty())
        person.insert("memberships", memberships);

    const QJsonArray addresses = buildGoogleAddresses(contact);
    person.insert("addresses", addresses.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(addresses));
    return person;
}

QJsonArray CloudContactBuilder::buildEmailAddresses(const QJsonObject& contact, int cloudType)
{
    QJsonArray out;
    const QJsonArray emails = arrayOf(contact, "emails");
    for (int i = 0; i < emails.size(); ++i) {
        const QJsonObject element = emails.at(i).toObject();
        QString address = valueText(element.value("value"));
        if (address.isEmpty())
            address = valueText(element.value("email"));
        const QString kind = firstNonEmpty(element, kKindKeys);
        if (cloudType == Cloud::Google) {
            QJsonObject entry;
            if (!address.isEmpty())
                entry.insert("value", address);
            if (!kind.isEmpty())
                entry.insert("type", kind);
            entry.insert("metadata", QJsonObject{{"sourcePrimary", i == 0}});
            out.append(entry);
        } else if (!address.isEmpty()) {
            out.append(QJsonObject{{"address", address}, {"name", address}});
        }
    }
    return out;
}

QJsonArray CloudContactBuilder::buildGooglePhoneNumbers(const QJsonObject& contact)
{
    QJsonArray out;
    const QJsonArray phones = arrayOf(contact, "phone_numbers");
    for (int i = 0; i < phones.size(); ++i) {
        const QJsonObject element = phones.at(i).toObject();
        const QString number = firstNonEmpty(element, kNumberKeys);
        const QString kind = firstNonEmpty(element, kKindKeys);
        QJsonObject entry;
        if (!number.isEmpty())
            entry.insert("value", number);
        if (!kind.isEmpty())
            entry.insert("type", kind);
        entry.insert("metadata", QJsonObject{{"sourcePrimary", i == 0}});
        out.append(entry);
    }
    return out;
}

QJsonArray CloudContactBuilder::buildGoogleAddresses(const QJsonObject& contact)
{
    QJsonArray out;
    for (const QJsonValue& v : arrayOf(contact, "addresses")) {
        const QJsonObject element = v.toObject();
        out.append(QJsonObject{{"streetAddress", firstNonEmpty(element, kStreetKeys)},
                               {"city", valueText(element.value("city"))},
                               {"region", firstNonEmpty(element, kRegionKeys)},
                               {"postalCode", firstNonEmpty(element, kPostalKeys)},
                               {"country", firstNonEmpty(element, kCountryKeys)},
                               {"type", firstNonEmpty(element, kKindKeys)}});
    }
    return out;
}

QString CloudContactBuilder::groupIdOf(const QJsonObject& membership)
{
    if (membership.contains("contactGroupMembership"))
        return valueText(membership.value("contactGroupMembership").toObject().value("contactGroupResourceName"));
    if (membership.contains("label_name"))
        return valueText(membership.value("label_name"));
    return QString();
}

QJsonArray CloudContactBuilder::buildGoogleMemberships(const QJsonObject& contact)
{
    QJsonArray out;
    auto entry = [](const QString& id) {
        return QJsonObject{{"contactGroupMembership", QJsonObject{{"contactGroupResourceName", id}}}};
    };
    const QString myContacts = QStringLiteral("contactGroups/myContacts");
    bool named = false;
    for (const QJsonValue& v : arrayOf(contact, "memberships")) {
        const QString id = groupIdOf(v.toObject());
        if (!id.isEmpty())
            out.append(entry(id));
        named = named || id == myContacts;
    }
    // Named by the caller (an edit that leaves a contact in no label): once is enough.
    if (!out.isEmpty() && !named)
        out.append(entry(myContacts));
    return out;
}

QJsonObject CloudContactBuilder::buildGraphContact(const QJsonObject& contact)
{
    QJsonObject body;
    body.insert("displayName", text(contact, "display_name"));
    body.insert("givenName", text(contact, "first_name"));
    body.insert("middleName", text(contact, "middle_name"));
    body.insert("surname", text(contact, "last_name"));
    body.insert("nickName", text(contact, "nickname"));
    body.insert("companyName", text(contact, "organization"));
    body.insert("jobTitle", text(contact, "job_title"));
    body.insert("personalNotes", text(contact, "notes"));
    body.insert("title", text(contact, "prefix"));
    body.insert("generation", text(contact, "suffix"));

    const QString birthday = text(contact, "birthday");
    if (!birthday.isEmpty()) {
        const QString date = normalizeDate(birthday);
        // The service takes a date-time here and refuses a bare date.
        if (!date.isEmpty())
            body.insert("birthday", date + QStringLiteral("T00:00:00Z"));
    }
    const QString url = text(contact, "home_url");
    if (!url.isEmpty())
        body.insert("businessHomePage", url);

    body.insert("emailAddresses", buildEmailAddresses(contact, Cloud::Microsoft));
    buildGraphPhones(contact, body);
    buildGraphAddresses(contact, body);
    buildGraphCategories(contact, body);
    return body;
}

void CloudContactBuilder::buildGraphPhones(const QJsonObject& contact, QJsonObject& body)
{
    QString mobile;
    QStringList home, business, others;
    for (const QJsonValue& v : arrayOf(contact, "phone_numbers")) {
        const QJsonObject element = v.toObject();
        const QString number = firstNonEmpty(element, kNumberKeys);
        if (number.isEmpty())
            continue;
        const QString kind = firstNonEmpty(element, kKindKeys).toLower();
        if (kind == QLatin1String("mobile")) {
            if (mobile.isEmpty())
                mobile = number;
            else
                home.append(number);
        } else if (kind == QLatin1String("home")) {
            home.append(number);
        } else if (kind == QLatin1String("business")) {
            business.append(number);
        } else {
            others.append(number);
        }
    }
    for (const QString& number : others) {
        if (mobile.isEmpty())
            mobile = number;
        else if (home.isEmpty())
            home.append(number);
        else
            business.append(number);
    }
    body.insert("mobilePhone", mobile);
    body.insert("homePhones", QJsonArray::fromStringList(home));
    body.insert("businessPhones", QJsonArray::fromStringList(business));
}

void CloudContactBuilder::buildGraphAddresses(const QJsonObject& contact, QJsonObject& body)
{
    QJsonObject places[3];
    bool filled[3] = {false, false, false};
    QList<QJsonObject> unplaced;
    for (const QJsonValue& v : arrayOf(contact, "addresses")) {
        const QJsonObject element = v.toObject();
        const QJsonObject address{{"street", firstNonEmpty(element, kStreetKeys)},
                                  {"city", valueText(element.value("city")).trimmed()},
                                  {"state", firstNonEmpty(element, kRegionKeys)},
                                  {"postalCode", firstNonEmpty(element, kPostalKeys)},
                                  {"countryOrRegion", firstNonEmpty(element, kCountryKeys)}};
        const QString kind = firstNonEmpty(element, kKindKeys).toLower();
        const int slot = kind == QLatin1String("home")       ? 0
                         : kind == QLatin1String("business") ? 1
                         : kind == QLatin1String("other")    ? 2
                                                              : -1;
        if (slot < 0) {
            unplaced.append(address);
        } else {
            places[slot] = address;
            filled[slot] = true;
        }
    }
    for (const QJsonObject& address : unplaced) {
        for (int i = 0; i < 3; ++i) {
            if (!filled[i]) {
                places[i] = address;
                filled[i] = true;
                break;
            }
        }
    }
    body.insert("homeAddress", places[0]);
    body.insert("businessAddress", places[1]);
    body.insert("otherAddress", places[2]);
}

void CloudContactBuilder::buildGraphCategories(const QJsonObject& contact, QJsonObject& body)
{
    QJsonArray categories;
    for (const QJsonValue& v : arrayOf(contact, "memberships")) {
        const QString id = groupIdOf(v.toObject());
        QSqlQuery q(QSqlDatabase::database());
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :conditionValue")
                      .arg(QStringLiteral("name"), QStringLiteral("Groups"), QStringLiteral("api_group_id")));
        q.bindValue(":conditionValue", id);
        if (!q.exec()) {
            splog_d(QString("querySingleValue::Failed to query value from:%1,error:%2")
                        .arg(QStringLiteral("Groups"), q.lastError().text()));
            continue;
        }
        if (q.next())
            categories.append(q.value(0).toString());
    }
    body.insert("categories", categories);
}

namespace {

QJsonObject membersWithSources(const QJsonObject& body, const QJsonObject& contact,
                               const QList<QPair<QString, QStringList>>& sources)
{
    QJsonObject out;
    for (const auto& source : sources) {
        if (!body.contains(source.first))
            continue;
        for (const QString& key : source.second) {
            if (contact.contains(key)) {
                out.insert(source.first, body.value(source.first));
                break;
            }
        }
    }
    return out;
}

} // namespace

QJsonObject CloudContactBuilder::graphUpdateMembers(const QJsonObject& body, const QJsonObject& contact)
{
    static const QList<QPair<QString, QStringList>> kSources = {
        {"displayName", {"display_name"}},   {"givenName", {"first_name"}},     {"middleName", {"middle_name"}},
        {"surname", {"last_name"}},          {"nickName", {"nickname"}},        {"companyName", {"organization"}},
        {"jobTitle", {"job_title"}},         {"personalNotes", {"notes"}},      {"title", {"prefix"}},
        {"generation", {"suffix"}},          {"birthday", {"birthday"}},        {"businessHomePage", {"home_url"}},
        {"emailAddresses", {"emails"}},      {"mobilePhone", {"phone_numbers"}}, {"homePhones", {"phone_numbers"}},
        {"businessPhones", {"phone_numbers"}}, {"homeAddress", {"addresses"}}, {"businessAddress", {"addresses"}},
        {"otherAddress", {"addresses"}},     {"categories", {"memberships"}},
    };
    return membersWithSources(body, contact, kSources);
}

QJsonObject CloudContactBuilder::googleUpdateMembers(const QJsonObject& person, const QJsonObject& contact)
{
    static const QList<QPair<QString, QStringList>> kSources = {
        {"names", {"first_name", "last_name", "middle_name", "display_name", "prefix", "suffix"}},
        {"nicknames", {"nickname"}},
        {"organizations", {"organization", "job_title"}},
        {"birthdays", {"birthday"}},
        {"biographies", {"notes"}},
        {"emailAddresses", {"emails"}},
        {"phoneNumbers", {"phone_numbers"}},
        {"urls", {"home_url"}},
        {"memberships", {"memberships"}},
        {"addresses", {"addresses"}},
        // photos: output only for updates; pictures have their own call.
    };
    return membersWithSources(person, contact, kSources);
}
