/*
 * Builds the contact bodies sent to Google and to Graph, and narrows a built body to what an
 * update may carry. A contact object is first read by recordFromContact into a ContactRecord, and
 * the record overloads do the building, so both kinds of input take the same path. A null or empty
 * member asks the cloud to clear a value, while a member left out asks for nothing, and the
 * builders choose between the two field by field. The Graph helpers add to one shared list of
 * values that found no place. For an update, build the body first, then pass it with the same
 * contact object to googleUpdateMembers or graphUpdateMembers.
 */
#include "CloudContactBuilder.h"

#include <algorithm>
#include "ContactRecord.h"

#include "TLogger.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A missing key, a null and a non-string value such as a number read as a null text, so the
// builders treat them like an emptied field. Whether the key was there at all is lost here; the
// update functions look at the contact object again for that.
QString text(const QJsonObject& contact, const char* key)
{
    const QJsonValue v = contact.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Google members use null for an empty text, which tells the service to clear the value.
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

// Lists may carry numbers or booleans where a text is expected, for example a phone number stored
// as a JSON number. Null, arrays, objects and missing values give a null text.
QString valueText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    // Fifteen significant digits keep a long phone number whole: 15551234567 stays "15551234567",
    // where the default precision of six would give "1.55512e+10".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// Alternative spellings of one field, in order of preference: firstNonEmpty takes the first key
// that holds text. With number "" and value "555", the result is "555".
const QStringList kNumberKeys = {QStringLiteral("number"), QStringLiteral("value"), QStringLiteral("phone_number")};
const QStringList kKindKeys = {QStringLiteral("type"), QStringLiteral("label")};
const QStringList kStreetKeys = {QStringLiteral("streetAddress"), QStringLiteral("street")};
const QStringList kRegionKeys = {QStringLiteral("region"), QStringLiteral("state")};
const QStringList kPostalKeys = {QStringLiteral("postalCode"), QStringLiteral("postal_code")};
const QStringList kCountryKeys = {QStringLiteral("country"), QStringLiteral("country/region")};

// Google's e-mails and phones: value and type when set, the first one primary.
template <typename Item, typename ValueOf>
QJsonArray googleTypedValues(const QVector<Item>& items, ValueOf valueOf)
{
    QJsonArray out;
    // Primary goes by position in the list, so the order of the record's entries decides which one
    // Google shows as primary; reordering them changes it.
    for (int i = 0; i < items.size(); ++i) {
        const QString value = valueOf(items.at(i));
        QJsonObject entry;
        if (!value.isEmpty())
            entry.insert("value", value);
        if (!items.at(i).type.isEmpty())
            entry.insert("type", items.at(i).type);
        entry.insert("metadata", QJsonObject{{"sourcePrimary", i == 0}});
        out.append(entry);
    }
    return out;
}

} // namespace

// A key that is present but blank does not stop the search, so an empty "type" still lets "label"
// supply the kind. The result is trimmed, and null when no key holds text.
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

// Looks at the object's own members and not inside nested ones: {"a": {"b": null}} keeps "a",
// because that object is not empty. Zero and false are values and stay.
void CloudContactBuilder::stripEmptyMembers(QJsonObject& object, bool alsoEmptyStrings)
{
    // The keys are collected first and removed afterwards, since removing a member while iterating
    // would invalidate the iterator.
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

// Uses the record's own rule, so a birthday reads the same here as elsewhere in ContactRecord.
QString CloudContactBuilder::normalizeDate(const QString& text)
{
    return ContactRecord::normalizeDate(text);
}

// Has three outcomes the caller must keep apart: null for an empty birthday, which clears it; an
// array with one date; and Undefined for a text that is no date.
QJsonValue CloudContactBuilder::buildGoogleBirthdays(const QString& birthday)
{
    if (birthday.isEmpty())
        return QJsonValue::Null;
    QJsonObject date;
    const QString normal = normalizeDate(birthday);
    // A full date gives all three parts: "1990-05-17" becomes day 17, month 5, year 1990.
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
        // 2000 is a leap year, so 29 February passes as a day without a year: "0-02-29" gives
        // month 2, day 29, while "0-02-30" is refused. When nothing matched, the zeros are not
        // used as a date.
        if (!m.hasMatch() || !QDate(2000, month, day).isValid())
            return QJsonValue::Undefined; // unreadable: left out, so the cloud keeps its value
        date = QJsonObject{{"day", day}, {"month", month}};
    }
    return QJsonArray{QJsonObject{{"date", date}}};
}

// Single fields are read from one key each, while list elements accept several spellings. List
// elements without any text are still added to the record; dropping them is left to the builders
// that need it.
ContactRecord CloudContactBuilder::recordFromContact(const QJsonObject& contact)
{
    ContactRecord r;
    r.first_name = text(contact, "first_name");
    r.last_name = text(contact, "last_name");
    r.middle_name = text(contact, "middle_name");
    r.display_name = text(contact, "display_name");
    r.nickname = text(contact, "nickname");
    r.prefix = text(contact, "prefix");
    r.suffix = text(contact, "suffix");
    r.organization = text(contact, "organization");
    r.job_title = text(contact, "job_title");
    r.birthday = text(contact, "birthday");
    r.notes = text(contact, "notes");
    r.home_url = text(contact, "home_url");
    r.photo.url = text(contact, "avatar_path");
    for (const QJsonValue& v : arrayOf(contact, "emails")) {
        const QJsonObject element = v.toObject();
        ContactEmail email;
        // "value" comes first and "email" is the fallback. The address is taken untrimmed, unlike
        // the fields read through firstNonEmpty.
        email.address = valueText(element.value("value"));
        if (email.address.isEmpty())
            email.address = valueText(element.value("email"));
        email.type = firstNonEmpty(element, kKindKeys);
        r.emails.append(email);
    }
    for (const QJsonValue& v : arrayOf(contact, "phone_numbers")) {
        const QJsonObject element = v.toObject();
        r.phone_numbers.append({firstNonEmpty(element, kNumberKeys), firstNonEmpty(element, kKindKeys)});
    }
    for (const QJsonValue& v : arrayOf(contact, "addresses")) {
        const QJsonObject element = v.toObject();
        ContactAddress address;
        address.street = firstNonEmpty(element, kStreetKeys);
        address.city = valueText(element.value("city"));
        address.state = firstNonEmpty(element, kRegionKeys);
        address.postal_code = firstNonEmpty(element, kPostalKeys);
        address.country = firstNonEmpty(element, kCountryKeys);
        address.type = firstNonEmpty(element, kKindKeys);
        r.addresses.append(address);
    }
    // The group's id goes into the label, and later lookups match it against the id, not against a
    // name shown to the user. A membership of unknown form gives an empty id, which
    // buildGoogleMemberships passes over.
    for (const QJsonValue& v : arrayOf(contact, "memberships"))
        r.labels.append({groupIdOf(v.toObject()), QString()});
    return r;
}

QJsonObject CloudContactBuilder::buildGooglePerson(const QJsonObject& contact)
{
    return buildGooglePerson(recordFromContact(contact));
}

QJsonObject CloudContactBuilder::buildGraphContact(const QJsonObject& contact, const CloudProvider::Limits& limits,
                                                   QStringList* leftOut)
{
    return buildGraphContact(recordFromContact(contact), limits, leftOut);
}

// Empty fields are mostly sent as null so that an edit can clear them. An unreadable birthday, an
// empty picture url and an empty membership list are left out instead.
QJsonObject CloudContactBuilder::buildGooglePerson(const ContactRecord& contact)
{
    QJsonObject person;
    // One entry holds the whole name, and it is sent even when every part is null. The parts
    // therefore travel together and cannot be updated one by one.
    person.insert("names", QJsonArray{QJsonObject{
                               {"givenName", orNull(contact.first_name)},
                               {"familyName", orNull(contact.last_name)},
                               {"middleName", orNull(contact.middle_name)},
                               {"displayName", orNull(contact.display_name)},
                               {"honorificPrefix", orNull(contact.prefix)},
                               {"honorificSuffix", orNull(contact.suffix)},
                           }});

    const QString& nickname = contact.nickname;
    person.insert("nicknames", nickname.isEmpty()
                                   ? QJsonValue(QJsonValue::Null)
                                   : QJsonValue(QJsonArray{QJsonObject{
                                         {"value", nickname}, {"metadata", QJsonObject{{"primary", true}}}}}));

    // Organization and job title share one entry, so the member is null only when both are empty.
    // With just a job title, the entry holds "title" and no "name".
    if (contact.organization.isEmpty() && contact.job_title.isEmpty()) {
        person.insert("organizations", QJsonValue::Null);
    } else {
        QJsonObject org;
        if (!contact.organization.isEmpty())
            org.insert("name", contact.organization);
        if (!contact.job_title.isEmpty())
            org.insert("title", contact.job_title);
        person.insert("organizations", QJsonArray{org});
    }

    const QJsonValue birthdays = buildGoogleBirthdays(contact.birthday);
    // Undefined means the text could not be read, and the member stays out of the person; null
    // still goes in and clears the date.
    if (!birthdays.isUndefined())
        person.insert("birthdays", birthdays);

    if (!contact.photo.url.isEmpty())
        person.insert("photos", QJsonArray{QJsonObject{{"url", contact.photo.url}}});

    person.insert("biographies", contact.notes.isEmpty()
                                     ? QJsonValue(QJsonValue::Null)
                                     : QJsonValue(QJsonArray{QJsonObject{{"value", contact.notes}}}));

    const QJsonArray emails = buildGoogleEmailAddresses(contact);
    person.insert("emailAddresses", emails.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(emails));

    const QJsonArray phones = buildGooglePhoneNumbers(contact);
    person.insert("phoneNumbers", phones.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(phones));

    person.insert("urls", contact.home_url.isEmpty()
                              ? QJsonValue(QJsonValue::Null)
                              : QJsonValue(QJsonArray{QJsonObject{{"value", contact.home_url}}}));

    const QJsonArray memberships = buildGoogleMemberships(contact);
    if (!memberships.isEmpty())
        person.insert("memberships", memberships);

    const QJsonArray addresses = buildGoogleAddresses(contact);
    person.insert("addresses", addresses.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(addresses));
    return person;
}

QJsonArray CloudContactBuilder::buildGoogleEmailAddresses(const ContactRecord& contact)
{
    return googleTypedValues(contact.emails, [](const ContactEmail& e) { return e.address; });
}

// Empty addresses are skipped and do not count against the limit. With a limit of 3 and four
// filled addresses, the first three are kept in order and the fourth goes to leftOut, which must
// not be null when a limit is set.
QJsonArray CloudContactBuilder::buildGraphEmailAddresses(const ContactRecord& contact, int limit, QStringList* leftOut)
{
    QJsonArray out;
    for (const ContactEmail& email : contact.emails) {
        if (email.address.isEmpty())
            continue;
        // A limit of 0 or less means no limit.
        if (limit > 0 && out.size() >= limit)
            leftOut->append(email.address);
        else
            out.append(QJsonObject{{"address", email.address}, {"name", email.address}});
    }
    return out;
}

QJsonArray CloudContactBuilder::buildGooglePhoneNumbers(const ContactRecord& contact)
{
    return googleTypedValues(contact.phone_numbers, [](const ContactPhone& p) { return p.number; });
}

QJsonArray CloudContactBuilder::buildGoogleAddresses(const ContactRecord& contact)
{
    QJsonArray out;
    for (const ContactAddress& a : contact.addresses) {
        out.append(QJsonObject{{"streetAddress", a.street},
                               {"city", a.city},
                               {"region", a.state},
                               {"postalCode", a.postal_code},
                               {"country", a.country},
                               {"type", a.type}});
    }
    return out;
}

// Reads both the Google form, a nested resource name, and the flat "label_name" form. The Google
// form wins when its key is present, even if it holds no name.
QString CloudContactBuilder::groupIdOf(const QJsonObject& membership)
{
    if (membership.contains("contactGroupMembership"))
        return valueText(membership.value("contactGroupMembership").toObject().value("contactGroupResourceName"));
    if (membership.contains("label_name"))
        return valueText(membership.value("label_name"));
    return QString();
}

// label_name is used as the group's resource name here. Labels x and y give x, y and myContacts;
// no labels give an empty array, which the caller leaves out of the person.
QJsonArray CloudContactBuilder::buildGoogleMemberships(const ContactRecord& contact)
{
    QJsonArray out;
    auto entry = [](const QString& id) {
        return QJsonObject{{"contactGroupMembership", QJsonObject{{"contactGroupResourceName", id}}}};
    };
    const QString myContacts = QStringLiteral("contactGroups/myContacts");
    bool named = false;
    for (const ContactLabel& label : contact.labels) {
        if (!label.label_name.isEmpty())
            out.append(entry(label.label_name));
        // Checked on each label, so myContacts is recognised wherever it stands in the list.
        named = named || label.label_name == myContacts;
    }
    // Named by the caller (an edit that leaves a contact in no label): once is enough.
    if (!out.isEmpty() && !named)
        out.append(entry(myContacts));
    return out;
}

// Texts are sent even when empty, so clearing a field in the contact clears it in the cloud.
// Birthday and home page are the exceptions: they are added only when there is something to send.
QJsonObject CloudContactBuilder::buildGraphContact(const ContactRecord& contact, const CloudProvider::Limits& limits,
                                                   QStringList* leftOut)
{
    // The helpers write to their list without a null check, so they get a local one, and the
    // caller's pointer stays optional. The caller's list is replaced at the end, not added to.
    QStringList notHeld;
    QJsonObject body;
    body.insert("displayName", contact.display_name);
    body.insert("givenName", contact.first_name);
    body.insert("middleName", contact.middle_name);
    body.insert("surname", contact.last_name);
    body.insert("nickName", contact.nickname);
    body.insert("companyName", contact.organization);
    body.insert("jobTitle", contact.job_title);
    body.insert("personalNotes", contact.notes);
    body.insert("title", contact.prefix);
    body.insert("generation", contact.suffix);

    if (!contact.birthday.isEmpty()) {
        const QString date = normalizeDate(contact.birthday);
        // The service takes a date-time here and refuses a bare date.
        if (!date.isEmpty())
            body.insert("birthday", date + QStringLiteral("T00:00:00Z"));
    }
    if (!contact.home_url.isEmpty())
        body.insert("businessHomePage", contact.home_url);

    // The order matters for leftOut: e-mails are appended, phone numbers are put in front of them,
    // and addresses come last.
    body.insert("emailAddresses", buildGraphEmailAddresses(contact, limits.emails, &notHeld));
    buildGraphPhones(contact, body, limits, &notHeld);
    buildGraphAddresses(contact, body, &notHeld);
    buildGraphCategories(contact, body);
    if (leftOut)
        *leftOut = notHeld;
    return body;
}

// Works in three steps: numbers of a known kind take their own place, the rest fill gaps, and then
// lists over their limit hand numbers on. Moving a number changes the kind it is stored under but
// keeps the number itself.
void CloudContactBuilder::buildGraphPhones(const ContactRecord& contact, QJsonObject& body,
                                           const CloudProvider::Limits& limits, QStringList* leftOut)
{
    QString mobile;
    QStringList home, business, others;
    for (const ContactPhone& phone : contact.phone_numbers) {
        const QString& number = phone.number;
        if (number.isEmpty())
            continue;
        const QString kind = phone.type.toLower();
        if (kind == QLatin1String("mobile")) {
            // There is a single mobile place, so the first mobile number takes it and later ones
            // join the home numbers.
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
    // Numbers of other kinds wait for this second pass, so that one early in the list cannot take
    // the mobile place from a real mobile number further down. With four untyped numbers A, B, C,
    // D and nothing else, A becomes mobile, B home, and C and D business.
    for (const QString& number : others) {
        if (mobile.isEmpty())
            mobile = number;
        else if (home.isEmpty())
            home.append(number);
        else
            business.append(number);
    }
    // A full list hands its overflow to the other one while it has room, then
    // to an empty mobile number; what is left has no place.
    auto spill = [&](QStringList& full, int fullLimit, QStringList& other, int otherLimit) {
        // Takes from the end, so the earliest numbers keep their place. With limits of 2 and 2,
        // home H1 H2 H3 and business B1, H3 moves to business. If business already holds two, H3
        // becomes the mobile number, or is left out when there is one. Prepending restores the
        // original order of numbers taken last to first.
        while (fullLimit > 0 && full.size() > fullLimit) {
            const QString number = full.takeLast();
            if (otherLimit <= 0 || other.size() < otherLimit)
                other.append(number);
            else if (mobile.isEmpty())
                mobile = number;
            else
                leftOut->prepend(number);
        }
    };
    // Two calls are enough: a list receives numbers only while it has room or has no limit, so
    // neither call pushes the other list over. Home goes first and thus has first claim on an
    // empty mobile place.
    spill(home, limits.homePhones, business, limits.businessPhones);
    spill(business, limits.businessPhones, home, limits.homePhones);
    body.insert("mobilePhone", mobile);
    body.insert("homePhones", QJsonArray::fromStringList(home));
    body.insert("businessPhones", QJsonArray::fromStringList(business));
}

// Graph has one place for each of three kinds. Addresses of a known kind are placed first and the
// others afterwards, so an untyped address cannot take the place of a typed one that comes later.
void CloudContactBuilder::buildGraphAddresses(const ContactRecord& contact, QJsonObject& body, QStringList* leftOut)
{
    // Index 0 is home, 1 is business and 2 is other; the inserts at the end rely on this order.
    QJsonObject places[3];
    bool filled[3] = {false, false, false};
    QList<QJsonObject> unplaced;
    for (const ContactAddress& a : contact.addresses) {
        const QJsonObject address{{"street", a.street},
                                  {"city", a.city.trimmed()},
                                  {"state", a.state},
                                  {"postalCode", a.postal_code},
                                  {"countryOrRegion", a.country}};
        const QString kind = a.type.toLower();
        const int slot = kind == QLatin1String("home")       ? 0
                         : kind == QLatin1String("business") ? 1
                         : kind == QLatin1String("other")    ? 2
                                                              : -1;
        // A second address of a kind whose place is taken looks for a free one.
        if (slot < 0 || filled[slot]) {
            unplaced.append(address);
        } else {
            places[slot] = address;
            filled[slot] = true;
        }
    }
    // Free places are tried in index order. Given home, home and other, the second home address
    // lands in business; a further address finds no place and is reported.
    for (const QJsonObject& address : unplaced) {
        bool placed = false;
        for (int i = 0; i < 3 && !placed; ++i) {
            if (!filled[i]) {
                places[i] = address;
                filled[i] = true;
                placed = true;
            }
        }
        // An address with nothing but blanks in it is dropped without a report, since no data is
        // lost.
        const bool empty = std::all_of(address.begin(), address.end(),
                                       [](const QJsonValue& v) { return v.toString().trimmed().isEmpty(); });
        // Both texts go into one arg call, which fills them in a single pass, so a street
        // containing "%2" is not taken for a placeholder. The trim removes the gap when street or
        // city is missing.
        if (!placed && !empty)
            leftOut->append(QString("%1 %2").arg(address.value("street").toString(), address.value("city").toString())
                                .trimmed());
    }
    // A place nobody filled is sent as an empty object, which clears an address the contact no
    // longer has.
    body.insert("homeAddress", places[0]);
    body.insert("businessAddress", places[1]);
    body.insert("otherAddress", places[2]);
}

// Graph categories are plain names, so each label's group id is looked up in Groups. This needs
// the default connection open on the calling thread.
void CloudContactBuilder::buildGraphCategories(const ContactRecord& contact, QJsonObject& body)
{
    QJsonArray categories;
    for (const ContactLabel& label : contact.labels) {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :conditionValue")
                      .arg(QStringLiteral("name"), QStringLiteral("Groups"), QStringLiteral("api_group_id")));
        // The id is bound as a value; only the fixed table and column names are put into the SQL
        // text.
        q.bindValue(":conditionValue", label.label_name);
        if (!q.exec()) {
            splog_d(QString("querySingleValue::Failed to query value from:%1,error:%2")
                        .arg(QStringLiteral("Groups"), q.lastError().text()));
            // A failed query skips this label and the loop goes on with the next; an id without a
            // row adds nothing either.
            continue;
        }
        if (q.next())
            categories.append(q.value(0).toString());
    }
    // Inserted even when empty, so a contact without labels loses its categories in the cloud.
    body.insert("categories", categories);
}

namespace {

// Copies a member of the body when the contact carries at least one of its source keys. Presence
// counts, not content: "notes": "" lets biographies through as null and clears them, while a
// contact without "notes" leaves them alone. Body members not listed in sources are dropped.
QJsonObject membersWithSources(const QJsonObject& body, const QJsonObject& contact,
                               const QList<QPair<QString, QStringList>>& sources)
{
    QJsonObject out;
    for (const auto& source : sources) {
        // A member the builder left out, such as an unreadable birthday, stays out even though its
        // key is in the contact.
        if (!body.contains(source.first))
            continue;
        for (const QString& key : source.second) {
            // One key is enough for the whole member. A contact with only "job_title" sends
            // organizations with a title and no name, so keys that feed one member belong together
            // in the contact.
            if (contact.contains(key)) {
                out.insert(source.first, body.value(source.first));
                break;
            }
        }
    }
    return out;
}

} // namespace

// The contact must be the object the body was built from, since its keys decide what goes out.
QJsonObject CloudContactBuilder::graphUpdateMembers(const QJsonObject& body, const QJsonObject& contact)
{
    // Must keep step with buildGraphContact: a member added there without a row here is sent on
    // create but dropped from updates. "phone_numbers" and "addresses" each stand for three
    // members, because a number or address may have moved between places and the places must be
    // sent together.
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

// Works like graphUpdateMembers, with fewer rows because Google groups several fields into one
// member.
QJsonObject CloudContactBuilder::googleUpdateMembers(const QJsonObject& person, const QJsonObject& contact)
{
    // The left side holds the names buildGooglePerson inserts and the right side the keys
    // recordFromContact reads, so a key renamed in either place must be renamed here too.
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
