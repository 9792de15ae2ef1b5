#include "ContactParser.h"
#include "CloudProvider.h"
#include "SqlTransaction.h"

#include "AccountStore.h"
#include "TLogger.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QLocale>

#include <functional>

namespace {

// Columns bound by the contact upsert, in statement order.
const char* const kUpsertHead =
    "INSERT INTO Contact (cloud_id, account_id, etag, first_name, last_name, middle_name, display_name, "
    "nickname, organization, job_title, birthday, avatar_path, created_at, updated_at, is_deleted, notes, "
    "is_favorites, prefix, suffix, re_download_avatar, home_url) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, ?, ?, ?, ?, ?, 1, ?) "
    "ON CONFLICT(cloud_id) DO UPDATE SET first_name = excluded.first_name, account_id = excluded.account_id, "
    "etag = excluded.etag, last_name = excluded.last_name, middle_name = excluded.middle_name, "
    "display_name = excluded.display_name, nickname = excluded.nickname, organization = excluded.organization, "
    "job_title = excluded.job_title, birthday = excluded.birthday, avatar_path = excluded.avatar_path, "
    "updated_at = CURRENT_TIMESTAMP, is_deleted = excluded.is_deleted, notes = excluded.notes, "
    "prefix = excluded.prefix, suffix = excluded.suffix, re_download_avatar = ";
// A cloud id is unique over the whole table: a row held by another account is
// left alone rather than taken over.
const char* const kUpsertTail =
    ", home_url = excluded.home_url, is_favorites = excluded.is_favorites "
    "WHERE Contact.account_id = excluded.account_id";

QString upsertSql(bool pageForm)
{
    // The same photo address keeps the mark as it is: only a stored photo
    // clears it, so a failed download is tried again.
    return QString::fromLatin1(kUpsertHead) +
           (pageForm ? QStringLiteral("CASE WHEN excluded.avatar_path = Contact.avatar_path "
                                      "THEN Contact.re_download_avatar ELSE 1 END")
                     : QStringLiteral("1")) +
           QString::fromLatin1(kUpsertTail);
}

const QString& singleUpsertSql()
{
    static const QString sql = upsertSql(false);
    return sql;
}

// The page save's form: the same photo address keeps the download mark.
const QString& pageUpsertSql()
{
    static const QString sql = upsertSql(true);
    return sql;
}

const QString kSingleSoftDelete = QStringLiteral("Update Contact set is_deleted=1, updated_at = CURRENT_TIMESTAMP "
                                                 "WHERE cloud_id = :cloudid AND account_id = :account_id");
const QString kFindContact = QStringLiteral("SELECT id FROM Contact WHERE cloud_id = ? AND account_id = ?");
const QString kFindPageContacts =
    QStringLiteral("SELECT cloud_id, id FROM Contact WHERE account_id = ? AND cloud_id IN (SELECT value FROM json_each(?))");

const QString kEmailInsert =
    QStringLiteral("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, ?, ?)");
const QString kPhoneInsert =
    QStringLiteral("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, ?, ?)");
const QString kAddressInsert = QStringLiteral(
    "INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) VALUES (?, ?, ?, ?, ?, ?, ?)");
const QString kLabelInsert = QStringLiteral("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?)");
const QString kPageLabelInsert = QStringLiteral("INSERT INTO Labels (contact_id, label_name, source) VALUES (?, ?, ?)");
const QString kPageSoftDelete =
    QStringLiteral("UPDATE Contact SET is_deleted = 1 WHERE cloud_id = ? AND account_id = ?");

// The child rows of a page's contacts, cleared with one statement per table.
struct ChildDelete
{
    QString table;
    QString sql;
};

const QVector<ChildDelete>& pageChildDeletes()
{
    static const QVector<ChildDelete> statements = [] {
        QVector<ChildDelete> out;
        for (const char* table : {"Emails", "PhoneNumbers", "Labels", "Addresses"})
            out.append({QLatin1String(table),
                        QStringLiteral("DELETE FROM %1 WHERE contact_id IN (SELECT value FROM json_each(?))")
                            .arg(QLatin1String(table))});
        return out;
    }();
    return statements;
}

// The category a Graph contact's favourite carries: the favourite flag, not a label.
const QString kGraphFavourites = QStringLiteral("starred");

// A string member, or a null text (stored as NULL) when absent, null or not a string.
QVariant text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? QVariant(v.toString()) : QVariant(QVariant::String);
}

QJsonObject firstOf(const QJsonObject& o, const char* arrayKey)
{
    const QJsonArray a = o.value(QLatin1String(arrayKey)).toArray();
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

int flag(bool b) { return b ? 1 : 0; }

} // namespace

// Contact values in the order of the upsert's placeholders.
struct ContactParser::ContactValues
{
    QVariant cloudId, etag, firstName, lastName, middleName, displayName, nickname, organization, jobTitle,
        birthday, avatarPath, notes, prefix, suffix, homeUrl;
    int favorite = 0;
    bool deleted = false;
};

namespace {

using ContactValues = ContactParser::ContactValues;

ContactValues googleValues(const QJsonObject& p)
{
    ContactValues v;
    v.cloudId = text(p, "resourceName");
    v.etag = text(p, "etag");
    const QJsonObject name = firstOf(p, "names");
    v.firstName = text(name, "givenName");
    v.lastName = text(name, "familyName");
    v.middleName = text(name, "middleName");
    v.displayName = text(name, "displayName");
    v.prefix = text(name, "honorificPrefix");
    v.suffix = text(name, "honorificSuffix");
    v.nickname = text(firstOf(p, "nicknames"), "value");
    const QJsonObject org = firstOf(p, "organizations");
    v.organization = text(org, "name");
    v.jobTitle = text(org, "title");
    const QString birthday = ContactParser::googleBirthday(p);
    v.birthday = birthday.isNull() ? QVariant(QVariant::String) : QVariant(birthday);
    // A placeholder (the coloured letter, default: true) is no photo.
    v.avatarPath = QVariant(QVariant::String);
    for (const QJsonValue& photo : p.value(QLatin1String("photos")).toArray()) {
        if (!photo.toObject().value(QLatin1String("default")).toBool()) {
            v.avatarPath = text(photo.toObject(), "url");
            break;
        }
    }
    v.notes = text(firstOf(p, "biographies"), "value");
    v.homeUrl = text(firstOf(p, "urls"), "value");
    for (const QJsonValue& m : p.value(QLatin1String("memberships")).toArray()) {
        if (m.toObject().value(QLatin1String("contactGroupMembership")).toObject().value(QLatin1String("contactGroupId")).toString() ==
            QLatin1String("starred"))
            v.favorite = 1;
    }
    v.deleted = p.value(QLatin1String("metadata")).toObject().value(QLatin1String("deleted")).toBool();
    return v;
}

ContactValues graphValues(const QJsonObject& c)
{
    ContactValues v;
    v.cloudId = text(c, "id");
    v.etag = text(c, "changeKey");
    v.firstName = text(c, "givenName");
    v.lastName = text(c, "surname");
    v.middleName = text(c, "middleName");
    v.displayName = text(c, "displayName");
    v.prefix = text(c, "title");
    v.suffix = text(c, "generation");
    v.nickname = text(c, "nickName");
    v.organization = text(c, "companyName");
    v.jobTitle = text(c, "jobTitle");
    const QString birthday = ContactParser::graphBirthday(c);
    v.birthday = birthday.isNull() ? QVariant(QVariant::String) : QVariant(birthday);
    v.avatarPath = QVariant(QVariant::String);
    v.notes = text(c, "personalNotes");
    v.homeUrl = text(c, "businessHomePage");
    for (const QJsonValue& cat : c.value(QLatin1String("categories")).toArray()) {
        if (cat.toString() == kGraphFavourites)
            v.favorite = 1;
    }
    v.deleted = c.contains(QLatin1String("@removed"));
    return v;
}

// Positional: named values would be looked up by name for every contact.
void bindContact(QSqlQuery& q, int accountId, const ContactValues& v)
{
    const QVariant values[] = {v.cloudId,   accountId, v.etag,         v.firstName,  v.lastName,     v.middleName,
                               v.displayName, v.nickname, v.organization, v.jobTitle, v.birthday, v.avatarPath,
                               0,           v.notes,   v.favorite,     v.prefix,     v.suffix,       v.homeUrl};
    for (int i = 0; i < int(sizeof(values) / sizeof(values[0])); ++i)
        q.bindValue(i, values[i]);
}

bool isGoogleMembershipStored(const QString& resourceName)
{
    return !resourceName.isEmpty() && !resourceName.contains(QLatin1String("myContacts"));
}

QString membershipName(const QJsonValue& m)
{
    return m.toObject().value(QLatin1String("contactGroupMembership")).toObject().value(QLatin1String("contactGroupResourceName")).toString();
}

QVariantList googleAddressParts(const QJsonObject& a)
{
    return {text(a, "streetAddress"), text(a, "city"), text(a, "region"), text(a, "postalCode"), text(a, "country")};
}

// The five parts of a Graph address; empty when none of them holds text.
QVariantList graphAddressParts(const QJsonValue& value)
{
    if (!value.isObject())
        return {};
    const QJsonObject a = value.toObject();
    const QVariantList parts = {text(a, "street"), text(a, "city"), text(a, "state"), text(a, "postalCode"),
                                text(a, "countryOrRegion")};
    for (const QVariant& p : parts) {
        if (!p.toString().isEmpty())
            return parts;
    }
    return {};
}

QString jsonArrayText(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Groups a single save's statements so that a failure undoes all of them,
// inside or outside a transaction of the caller.
class Savepoint
{
public:
    using Exec = std::function<bool(const QString&)>;
    explicit Savepoint(Exec exec) : m_exec(std::move(exec)) { m_ok = m_exec("SAVEPOINT contact_save"); }
    ~Savepoint()
    {
        if (m_ok && !m_done)
            rollback();
    }
    bool ok() const { return m_ok; }
    bool release()
    {
        m_done = true;
        return m_exec("RELEASE SAVEPOINT contact_save");
    }
    void rollback()
    {
        m_done = true;
        m_exec("ROLLBACK TO SAVEPOINT contact_save");
        m_exec("RELEASE SAVEPOINT contact_save");
    }

private:
    Exec m_exec;
    bool m_ok = false;
    bool m_done = false;
};

const QString kGroupFind =
    QStringLiteral("SELECT api_group_id FROM Groups WHERE name = :name and account_id = :account_id");
const QString kGroupInsert = QStringLiteral("INSERT INTO Groups (api_group_id, account_id, name) VALUES(? , ? , ?  )");

// The api_group_id of the account's group of that name: null when there is
// none, or when the statement failed (failed set).
QString findGroupId(QSqlQuery& find, const QString& name, int accountId, bool* failed)
{
    find.bindValue(QStringLiteral(":name"), name);
    find.bindValue(QStringLiteral(":account_id"), accountId);
    if (!find.exec()) {
        *failed = true;
        return QString();
    }
    const QString found = find.next() ? find.value(0).toString() : QString();
    find.finish();
    return found;
}

// A new local group of that name; its api_group_id, or empty on failure.
QString insertGroup(QSqlQuery& insert, bool prepared, const QString& name, int accountId)
{
    static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString id = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('/');
    for (int i = 0; i < 10; ++i)
        id += kLetters.at(int(QRandomGenerator::global()->bounded(quint32(kLetters.size()))));
    insert.bindValue(0, id);
    insert.bindValue(1, accountId);
    insert.bindValue(2, name);
    if (!prepared || !insert.exec()) {
        splog_d(QString("addGroupRecord::Failed to insert Groups:%1").arg(insert.lastError().text()));
        return QString();
    }
    return id;
}

} // namespace

struct ContactParser::StatementBatch
{
    QString connectionName;
    QHash<QString, QSqlQuery> statements;
};

ContactParser::ContactParser(QObject* parent) : QObject(parent) {}

ContactParser::~ContactParser() = default;

void ContactParser::beginStatementBatch(QSqlDatabase db)
{
    m_batch = std::make_unique<StatementBatch>();
    m_batch->connectionName = db.connectionName();
}

void ContactParser::endStatementBatch() { m_batch.reset(); }

QSqlQuery& ContactParser::statement(QSqlDatabase& db, const QString& sql, QSqlQuery& scratch, bool* ok)
{
    if (m_batch && m_batch->connectionName == db.connectionName()) {
        auto it = m_batch->statements.find(sql);
        if (it == m_batch->statements.end()) {
            QSqlQuery q(db);
            if (!q.prepare(sql)) {
                scratch = q;
                *ok = false;
                return scratch;
            }
            it = m_batch->statements.insert(sql, q);
        }
        *ok = true;
        return it.value();
    }
    *ok = scratch.prepare(sql);
    return scratch;
}

bool ContactParser::execStatement(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery scratch(db);
    bool ok = false;
    QSqlQuery& q = statement(db, sql, scratch, &ok);
    return ok && q.exec();
}

struct ContactParser::ChildInserts
{
    explicit ChildInserts(QSqlDatabase& db) : scratch{QSqlQuery(db), QSqlQuery(db), QSqlQuery(db), QSqlQuery(db)} {}
    QSqlQuery scratch[4];
    QSqlQuery* email = nullptr;
    QSqlQuery* phone = nullptr;
    QSqlQuery* label = nullptr;
    QSqlQuery* address = nullptr;
};

bool ContactParser::prepareChildInserts(QSqlDatabase& db, const QString& labelSql, ChildInserts* out)
{
    bool emailReady = false, phoneReady = false, labelReady = false, addressReady = false;
    out->email = &statement(db, kEmailInsert, out->scratch[0], &emailReady);
    out->phone = &statement(db, kPhoneInsert, out->scratch[1], &phoneReady);
    out->label = &statement(db, labelSql, out->scratch[2], &labelReady);
    out->address = &statement(db, kAddressInsert, out->scratch[3], &addressReady);
    return emailReady && phoneReady && labelReady && addressReady;
}

bool ContactParser::clearChildRows(const QJsonArray& contactIds, QSqlDatabase& db, QString* failedTable,
                                   QString* error)
{
    const QString idList = jsonArrayText(contactIds);
    for (const ChildDelete& child : pageChildDeletes()) {
        QSqlQuery scratch(db);
        bool prepared = false;
        QSqlQuery& del = statement(db, child.sql, scratch, &prepared);
        del.bindValue(0, idList);
        if (!prepared || !del.exec()) {
            *failedTable = child.table;
            *error = del.lastError().text();
            return false;
        }
    }
    return true;
}

QString ContactParser::cloudIdOf(int cloudType, const QJsonObject& person)
{
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    return provider ? provider->cloudIdOf(person) : QString();
}

QString ContactParser::googleBirthday(const QJsonObject& person)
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

QString ContactParser::graphBirthday(const QJsonObject& contact)
{
    const QString value = contact.value(QLatin1String("birthday")).toString();
    if (value.isEmpty())
        return QString();
    // The date as sent: no conversion to local time, which could move the day.
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODate);
    if (!parsed.isValid())
        return QString();
    return QLocale::c().toString(parsed.date(), QStringLiteral("yyyy-MM-dd"));
}

bool ContactParser::parseAndSaveContact(int accountId, int cloudType, const QJsonObject& person, QSqlDatabase db)
{
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg("unknown cloud type"));
        return false;
    }
    if (provider->cloudIdOf(person).isEmpty()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg("no cloud id"));
        return false;
    }
    Savepoint savepoint([this, &db](const QString& sql) { return execStatement(db, sql); });
    if (!savepoint.ok()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(db.lastError().text()));
        return false;
    }
    if (!provider->saveContact(*this, accountId, person, db))
        return false; // the savepoint rolls back
    if (!savepoint.release()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(db.lastError().text()));
        return false;
    }
    return true;
}

bool ContactParser::savePerson(int accountId, const QJsonObject& person, QSqlDatabase& db)
{
    int contactId = 0;
    if (!saveContactRow(accountId, googleValues(person), db, &contactId))
        return false;
    return contactId == 0 || saveGoogleChildRows(contactId, person, db);
}

bool ContactParser::saveGraphContact(int accountId, const QJsonObject& contact, QSqlDatabase& db)
{
    int contactId = 0;
    if (!saveContactRow(accountId, graphValues(contact), db, &contactId))
        return false;
    return contactId == 0 || saveGraphChildRows(contactId, contact, accountId, db);
}

bool ContactParser::saveContactRow(int accountId, const ContactValues& v, QSqlDatabase& db, int* contactId)
{
    const QString cloudId = v.cloudId.toString();
    *contactId = 0;
    if (v.deleted) {
        QSqlQuery scratch(db);
        bool prepared = false;
        QSqlQuery& q = statement(db, kSingleSoftDelete, scratch, &prepared);
        q.bindValue(":cloudid", cloudId);
        q.bindValue(":account_id", accountId);
        if (!prepared || !q.exec()) {
            splog_d(QString("Deleted contact error:%1").arg(q.lastError().text()));
            return false;
        }
        splog_d(QString("Deleted updated successfully! cloud_id:%1").arg(cloudId));
        return true;
    }

    QSqlQuery upsertScratch(db);
    bool prepared = false;
    QSqlQuery& upsert = statement(db, singleUpsertSql(), upsertScratch, &prepared);
    if (!prepared) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(upsert.lastError().text()));
        return false;
    }
    bindContact(upsert, accountId, v);
    if (!upsert.exec()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(upsert.lastError().text()));
        return false;
    }

    QSqlQuery findScratch(db);
    QSqlQuery& find = statement(db, kFindContact, findScratch, &prepared);
    find.bindValue(0, cloudId);
    find.bindValue(1, accountId);
    if (!prepared || !find.exec() || !find.next()) {
        find.finish();
        splog_d(QString("parseAndSaveContact::No record found or query failed:%1").arg(cloudId));
        return false;
    }
    *contactId = find.value(0).toInt();
    find.finish();
    return true;
}

bool ContactParser::saveGoogleChildRows(int contactId, const QJsonObject& person, QSqlDatabase& db)
{
    if (!deleteRecord("Emails", "contact_id", contactId, db))
        return false;
    for (const QJsonValue& e : person.value(QLatin1String("emailAddresses")).toArray()) {
        const QJsonObject o = e.toObject();
        if (!insertEmail(contactId, text(o, "value"), text(o, "type"),
                         flag(o.value(QLatin1String("metadata")).toObject().value(QLatin1String("primary")).toBool()), db))
            return false;
    }
    if (!deleteRecord("PhoneNumbers", "contact_id", contactId, db))
        return false;
    for (const QJsonValue& p : person.value(QLatin1String("phoneNumbers")).toArray()) {
        const QJsonObject o = p.toObject();
        if (!insertPhoneNumber(contactId, text(o, "value"), text(o, "type"),
                               flag(o.value(QLatin1String("metadata")).toObject().value(QLatin1String("primary")).toBool()), db))
            return false;
    }
    if (person.contains(QLatin1String("memberships"))) {
        if (!deleteRecord("Labels", "contact_id", contactId, db))
            return false;
        for (const QJsonValue& m : person.value(QLatin1String("memberships")).toArray()) {
            const QString name = membershipName(m);
            if (isGoogleMembershipStored(name) && !insertLabel(contactId, name, db))
                return false;
        }
    }
    if (person.contains(QLatin1String("addresses"))) {
        if (!deleteRecord("Addresses", "contact_id", contactId, db))
            return false;
        for (const QJsonValue& a : person.value(QLatin1String("addresses")).toArray()) {
            const QJsonObject o = a.toObject();
            if (!insertAddress(contactId, googleAddressParts(o), text(o, "type"), db))
                return false;
        }
    }
    return true;
}

bool ContactParser::saveGraphChildRows(int contactId, const QJsonObject& contact, int accountId, QSqlDatabase& db)
{
    QStringList groupIds;
    for (const QJsonValue& c : contact.value(QLatin1String("categories")).toArray()) {
        if (!c.isString() || c.toString() == kGraphFavourites)
            continue;
        const QString groupId = addGroupRecord(c.toString(), accountId, db);
        if (groupId.isEmpty())
            return false;
        groupIds.append(groupId);
    }
    return replaceGraphChildRows({{contactId, contact, groupIds}}, db);
}

bool ContactParser::replaceGraphChildRows(const QVector<GraphChildRows>& contacts, QSqlDatabase& db)
{
    QJsonArray ids;
    for (const GraphChildRows& c : contacts)
        ids.append(c.contactId);
    QString table, error;
    if (!clearChildRows(ids, db, &table, &error)) {
        splog_d(QString("deleteRecord::Failed to delete record from:%1,error:%2").arg(table, error));
        return false;
    }
    ChildInserts inserts(db);
    if (!prepareChildInserts(db, kLabelInsert, &inserts)) {
        splog_d(QString("Failed to insert Emails:%1").arg(db.lastError().text()));
        return false;
    }
    for (const GraphChildRows& c : contacts) {
        if (!insertGraphChildRows(c.contactId, c.contact, c.groupIds, inserts))
            return false;
    }
    return true;
}

bool ContactParser::insertGraphChildRows(int contactId, const QJsonObject& contact, const QStringList& groupIds,
                                         ChildInserts& inserts)
{
    static const QString kEmpty(QLatin1String(""));
    static const QString kMobile = QStringLiteral("mobilePhone"), kBusiness = QStringLiteral("business"),
                         kHome = QStringLiteral("home"), kOther = QStringLiteral("other");
    QSqlQuery& email = *inserts.email;
    QSqlQuery& phone = *inserts.phone;
    QSqlQuery& label = *inserts.label;
    QSqlQuery& address = *inserts.address;
    auto insertPhone = [&phone, contactId](const QString& number, const QString& type, int isPrimary) {
        phone.bindValue(0, contactId);
        phone.bindValue(1, number);
        phone.bindValue(2, type);
        phone.bindValue(3, isPrimary);
        if (phone.exec())
            return true;
        splog_d(QString("Failed to insert phone number:%1").arg(phone.lastError().text()));
        return false;
    };
    for (const QJsonValue& e : contact.value(QLatin1String("emailAddresses")).toArray()) {
        email.bindValue(0, contactId);
        email.bindValue(1, text(e.toObject(), "address"));
        email.bindValue(2, kEmpty);
        email.bindValue(3, 0);
        if (!email.exec()) {
            splog_d(QString("Failed to insert Emails:%1").arg(email.lastError().text()));
            return false;
        }
    }
    const QString mobile = contact.value(QLatin1String("mobilePhone")).toString();
    if (!mobile.isEmpty() && !insertPhone(mobile, kMobile, 1))
        return false;
    for (const QJsonValue& p : contact.value(QLatin1String("businessPhones")).toArray()) {
        if (p.isString() && !insertPhone(p.toString(), kBusiness, 0))
            return false;
    }
    for (const QJsonValue& p : contact.value(QLatin1String("homePhones")).toArray()) {
        if (p.isString() && !insertPhone(p.toString(), kHome, 0))
            return false;
    }
    for (const QString& groupId : groupIds) {
        label.bindValue(0, contactId);
        label.bindValue(1, groupId);
        if (!label.exec()) {
            splog_d(QString("Failed to insert label:%1").arg(label.lastError().text()));
            return false;
        }
    }
    const std::pair<const char*, const QString&> kinds[] = {
        {"homeAddress", kHome}, {"businessAddress", kBusiness}, {"otherAddress", kOther}};
    for (const auto& kind : kinds) {
        const QVariantList parts = graphAddressParts(contact.value(QLatin1String(kind.first)));
        if (parts.isEmpty())
            continue;
        address.bindValue(0, contactId);
        for (int p = 0; p < parts.size(); ++p)
            address.bindValue(p + 1, parts.at(p));
        address.bindValue(parts.size() + 1, kind.second);
        if (!address.exec()) {
            splog_d(QString("Failed to insert address:%1").arg(address.lastError().text()));
            return false;
        }
    }
    return true;
}

bool ContactParser::saveGraphPage(int accountId, const QJsonArray& page, QSqlDatabase db)
{
    // Prepared once per pass when the caller keeps a statement batch open.
    QSqlQuery upsertScratch(db), softDeleteScratch(db), groupFindScratch(db), groupInsertScratch(db);
    bool upsertReady = false, softDeleteReady = false, groupFindReady = false, groupInsertReady = false;
    QSqlQuery& upsert = statement(db, singleUpsertSql(), upsertScratch, &upsertReady);
    QSqlQuery& softDelete = statement(db, kSingleSoftDelete, softDeleteScratch, &softDeleteReady);
    QSqlQuery& groupFind = statement(db, kGroupFind, groupFindScratch, &groupFindReady);
    QSqlQuery& groupInsert = statement(db, kGroupInsert, groupInsertScratch, &groupInsertReady);
    if (!upsertReady || !softDeleteReady || !groupFindReady) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(db.lastError().text()));
        return false;
    }
    // The page's rows of this account, looked up once: an upsert that inserts
    // gives its id as the last insert id.
    QHash<QString, int> idOf;
    {
        QJsonArray cloudIds;
        for (const QJsonValue& element : page) {
            const QString cloudId = element.toObject().value(QLatin1String("id")).toString();
            if (!cloudId.isEmpty())
                cloudIds.append(cloudId);
        }
        QString error;
        if (!findPageContacts(accountId, cloudIds, db,
                              [&idOf](const QString& cloudId, int id) { idOf.insert(cloudId, id); }, &error)) {
            splog_d(QString("parseAndSaveContact::No record found or query failed:%1").arg(error));
            return false;
        }
    }
    // Category name -> api_group_id: no other connection writes groups while
    // the caller's transaction holds the write lock.
    QHash<QString, QString> groupIds;

    // Each contact's child rows come from its last element of the page, as if
    // the contacts were saved one after the other.
    struct Saved
    {
        int contactId = 0;
        int element = 0;
        QStringList groupIds;
        bool superseded = false;
    };
    QVector<Saved> saved;
    QHash<int, int> savedAt; // contact id -> index in saved

    for (int i = 0; i < page.size(); ++i) {
        const QJsonObject contact = page.at(i).toObject();
        const ContactValues v = graphValues(contact);
        const QString cloudId = v.cloudId.toString();
        if (cloudId.isEmpty()) {
            splog_d("saveGraphPage: skipped a contact without id");
            continue;
        }
        if (v.deleted) {
            softDelete.bindValue(QStringLiteral(":cloudid"), cloudId);
            softDelete.bindValue(QStringLiteral(":account_id"), accountId);
            if (!softDelete.exec()) {
                splog_d(QString("Deleted contact error:%1").arg(softDelete.lastError().text()));
                return false;
            }
            splog_d(QString("Deleted updated successfully! cloud_id:%1").arg(cloudId));
            continue;
        }
        bindContact(upsert, accountId, v);
        if (!upsert.exec()) {
            splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(upsert.lastError().text()));
            return false;
        }
        // No row changed: the cloud id belongs to another account's row.
        if (upsert.numRowsAffected() < 1) {
            splog_d(QString("parseAndSaveContact::No record found or query failed:%1").arg(cloudId));
            return false;
        }
        Saved entry;
        const auto known = idOf.constFind(cloudId);
        if (known != idOf.constEnd()) {
            entry.contactId = known.value();
        } else {
            entry.contactId = upsert.lastInsertId().toInt();
            idOf.insert(cloudId, entry.contactId);
        }
        entry.element = i;
        for (const QJsonValue& c : contact.value(QLatin1String("categories")).toArray()) {
            if (!c.isString() || c.toString() == kGraphFavourites)
                continue;
            const QString name = c.toString();
            auto known = groupIds.constFind(name);
            QString id = known != groupIds.constEnd() ? known.value() : QString();
            if (id.isEmpty()) {
                bool failed = false;
                id = findGroupId(groupFind, name, accountId, &failed);
                if (!failed && id.isNull())
                    id = insertGroup(groupInsert, groupInsertReady, name, accountId);
                if (id.isEmpty())
                    return false;
                groupIds.insert(name, id);
            }
            entry.groupIds.append(id);
        }
        const auto earlier = savedAt.constFind(entry.contactId);
        if (earlier != savedAt.constEnd())
            saved[earlier.value()].superseded = true;
        savedAt.insert(entry.contactId, saved.size());
        saved.append(entry);
    }
    if (savedAt.isEmpty())
        return true;

    QVector<GraphChildRows> children;
    for (const Saved& entry : qAsConst(saved)) {
        if (!entry.superseded)
            children.append({entry.contactId, page.at(entry.element).toObject(), entry.groupIds});
    }
    return replaceGraphChildRows(children, db);
}

bool ContactParser::saveContactsPage(int accountId, int cloudType, const QJsonArray& page, QSqlDatabase db)
{
    if (page.isEmpty())
        return true;
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider || provider->pageCommit() != CloudProvider::PageCommit::PageAlone) {
        splog_d("saveContactsPage: Error executing query: page save serves pages that commit alone only");
        return false;
    }
    return provider->saveContactsPage(*this, accountId, page, db);
}

bool ContactParser::savePersonsPage(int accountId, const QJsonArray& page, QSqlDatabase db)
{
    if (page.isEmpty())
        return true;

    QElapsedTimer timer;
    timer.start();
    // The write lock at BEGIN waits out other writers: a plain BEGIN that reads
    // first fails at once in WAL mode when another connection wrote in between.
    SqlTransaction tx(db, SqlTransaction::Mode::Immediate);
    if (!tx.isOpen()) {
        splog_d(QString("saveContactsPage: Error executing query: %1").arg(tx.error()));
        return false;
    }
    auto fail = [&tx](const QString& what) {
        splog_d(QString("saveContactsPage: Error executing query: %1").arg(what));
        tx.rollback();
        return false;
    };
    // The account may have been removed while this page was on its way.
    if (!AccountStore::accountExists(db, accountId))
        return fail(QStringLiteral("account %1 no longer exists").arg(accountId));

    bool ok = true;
    {
        // Prepared once per pass when the caller keeps a statement batch open.
        QSqlQuery upsertScratch(db), softDeleteScratch(db);
        bool upsertReady = false, softDeleteReady = false;
        QSqlQuery& upsert = statement(db, pageUpsertSql(), upsertScratch, &upsertReady);
        QSqlQuery& softDelete = statement(db, kPageSoftDelete, softDeleteScratch, &softDeleteReady);
        if (!upsertReady || !softDeleteReady)
            return fail(upsert.lastError().text() + softDelete.lastError().text());

        QMap<QString, QJsonObject> saved;
        for (const QJsonValue& element : page) {
            if (!element.isObject())
                continue;
            const QJsonObject person = element.toObject();
            const ContactValues v = googleValues(person);
            const QString cloudId = v.cloudId.toString();
            if (cloudId.isEmpty()) {
                splog_d("saveContactsPage: skipped a person without resourceName");
                continue;
            }
            if (v.deleted) {
                softDelete.bindValue(0, cloudId);
                softDelete.bindValue(1, accountId);
                if (!softDelete.exec()) {
                    splog_d(QString("Deleted contact error: %1").arg(softDelete.lastError().text()));
                    ok = false;
                    break;
                }
                saved.remove(cloudId);
                continue;
            }
            bindContact(upsert, accountId, v);
            if (!upsert.exec()) {
                splog_d(QString("saveContactsPage: Error executing query: %1").arg(upsert.lastError().text()));
                ok = false;
                break;
            }
            saved.insert(cloudId, person);
        }
        if (ok)
            ok = replaceChildRows(accountId, saved, db);
    }
    if (!ok) {
        tx.rollback();
        return false;
    }
    if (!tx.commit())
        return fail(tx.error());
    splog_debug(QString("saveContactsPage: %1 persons in %2 ms").arg(page.size()).arg(timer.elapsed()));
    return true;
}

QMap<int, QJsonObject> ContactParser::contactIdsForCloudIds(int accountId, const QMap<QString, QJsonObject>& persons,
                                                            QSqlDatabase& db, bool* ok)
{
    QMap<int, QJsonObject> byId;
    QJsonArray cloudIds;
    for (auto it = persons.cbegin(); it != persons.cend(); ++it)
        cloudIds.append(it.key());
    QString error;
    *ok = findPageContacts(
        accountId, cloudIds, db,
        [&byId, &persons](const QString& cloudId, int id) { byId.insert(id, persons.value(cloudId)); }, &error);
    if (!*ok) {
        splog_d(QString("contactIdsForCloudIds: SQL error: %1").arg(error));
        byId.clear();
    }
    return byId;
}

bool ContactParser::findPageContacts(int accountId, const QJsonArray& cloudIds, QSqlDatabase& db,
                                     const std::function<void(const QString& cloudId, int id)>& found, QString* error)
{
    // Only this account's rows: a cloud id held by another account is not ours to change.
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& q = statement(db, kFindPageContacts, scratch, &prepared);
    q.bindValue(0, accountId);
    q.bindValue(1, jsonArrayText(cloudIds));
    if (!prepared || !q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next())
        found(q.value(0).toString(), q.value(1).toInt());
    q.finish();
    return true;
}

bool ContactParser::replaceChildRows(int accountId, const QMap<QString, QJsonObject>& persons, QSqlDatabase& db)
{
    if (persons.isEmpty())
        return true;
    bool ok = false;
    const QMap<int, QJsonObject> byId = contactIdsForCloudIds(accountId, persons, db, &ok);
    if (!ok)
        return false;
    if (byId.isEmpty())
        return true;

    QJsonArray ids;
    for (auto it = byId.cbegin(); it != byId.cend(); ++it)
        ids.append(it.key());
    QString table, error;
    if (!clearChildRows(ids, db, &table, &error)) {
        splog_d(QString("replaceChildRows: SQL execution failed: %1").arg(error));
        return false;
    }

    ChildInserts inserts(db);
    if (!prepareChildInserts(db, kPageLabelInsert, &inserts)) {
        splog_d(QString("replaceChildRows: SQL execution failed: %1").arg(db.lastError().text()));
        return false;
    }
    QSqlQuery& email = *inserts.email;
    QSqlQuery& phone = *inserts.phone;
    QSqlQuery& label = *inserts.label;
    QSqlQuery& address = *inserts.address;
    auto run = [](QSqlQuery& q) {
        if (q.exec())
            return true;
        splog_d(QString("replaceChildRows: SQL execution failed: %1").arg(q.lastError().text()));
        return false;
    };
    // Values bound one by one: a list per row would be built and dropped for every row.
    auto typedRow = [&run](QSqlQuery& q, int id, const QJsonObject& o) {
        q.bindValue(0, id);
        q.bindValue(1, text(o, "value"));
        q.bindValue(2, text(o, "type"));
        q.bindValue(3, flag(o.value(QLatin1String("metadata")).toObject().value(QLatin1String("primary")).toBool()));
        return run(q);
    };
    const QString kNoSource(QLatin1String(""));

    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        const int id = it.key();
        const QJsonObject& p = it.value();
        for (const QJsonValue& e : p.value(QLatin1String("emailAddresses")).toArray()) {
            if (!typedRow(email, id, e.toObject()))
                return false;
        }
        for (const QJsonValue& e : p.value(QLatin1String("phoneNumbers")).toArray()) {
            if (!typedRow(phone, id, e.toObject()))
                return false;
        }
        for (const QJsonValue& m : p.value(QLatin1String("memberships")).toArray()) {
            const QString name = membershipName(m);
            if (!isGoogleMembershipStored(name))
                continue;
            label.bindValue(0, id);
            label.bindValue(1, name);
            label.bindValue(2, kNoSource);
            if (!run(label))
                return false;
        }
        for (const QJsonValue& a : p.value(QLatin1String("addresses")).toArray()) {
            const QJsonObject o = a.toObject();
            const QVariantList parts = googleAddressParts(o);
            address.bindValue(0, id);
            for (int i = 0; i < parts.size(); ++i)
                address.bindValue(i + 1, parts.at(i));
            address.bindValue(parts.size() + 1, text(o, "type"));
            if (!run(address))
                return false;
        }
    }
    return true;
}

QString ContactParser::addGroupRecord(const QString& name, int accountId, QSqlDatabase db)
{
    {
        QSqlQuery scratch(db);
        bool prepared = false;
        QSqlQuery& q = statement(db, kGroupFind, scratch, &prepared);
        if (!prepared)
            return QString();
        bool failed = false;
        const QString found = findGroupId(q, name, accountId, &failed);
        if (failed || !found.isNull())
            return found;
    }
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& insert = statement(db, kGroupInsert, scratch, &prepared);
    return insertGroup(insert, prepared, name, accountId);
}

int ContactParser::saveGoogleGroup(int accountId, int cloudType, const QJsonObject& contactGroup, QSqlDatabase db)
{
    // Group answers come only from a service whose labels have a pass of their own.
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider || !provider->hasLabelPass())
        return -1;
    QSqlQuery q(db);
    q.prepare("INSERT INTO Groups (api_group_id, account_id, name, etag, member_count) VALUES (?, ?, ?, ?, ?) "
              "ON CONFLICT(api_group_id) DO UPDATE SET account_id = excluded.account_id, name = excluded.name, "
              "etag = excluded.etag, member_count = excluded.member_count, updated_at = CURRENT_TIMESTAMP");
    q.addBindValue(text(contactGroup, "resourceName"));
    q.addBindValue(accountId);
    q.addBindValue(text(contactGroup, "formattedName"));
    q.addBindValue(text(contactGroup, "etag"));
    q.addBindValue(contactGroup.value(QLatin1String("memberCount")).toInt());
    if (!q.exec()) {
        splog_d(QString("Failed to save group: %1").arg(q.lastError().text()));
        return -1;
    }
    return q.lastInsertId().toInt();
}

QVariant ContactParser::querySingleValue(const QString& table, const QString& column, const QString& conditionColumn,
                                         const QVariant& conditionValue, QSqlDatabase db)
{
    QSqlQuery q(db);
    q.prepare(QString("SELECT %1 FROM %2 WHERE %3 = :conditionValue").arg(column, table, conditionColumn));
    q.bindValue(":conditionValue", conditionValue);
    if (!q.exec()) {
        splog_d(QString("querySingleValue::Failed to query value from:%1,error:%2").arg(table, q.lastError().text()));
        return QVariant();
    }
    return q.next() ? q.value(0) : QVariant();
}

bool ContactParser::deleteRecord(const QString& table, const QString& column, const QVariant& value, QSqlDatabase db)
{
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& q = statement(db, QString("DELETE FROM %1 WHERE %2 = :value").arg(table, column), scratch, &prepared);
    q.bindValue(":value", value);
    if (!prepared || !q.exec()) {
        splog_d(QString("deleteRecord::Failed to delete record from:%1,error:%2").arg(table, q.lastError().text()));
        return false;
    }
    return true;
}

bool ContactParser::insertEmail(int contactId, const QVariant& email, const QVariant& type, int isPrimary,
                                QSqlDatabase& db)
{
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& q = statement(db, kEmailInsert, scratch, &prepared);
    q.bindValue(0, contactId);
    q.bindValue(1, email);
    q.bindValue(2, type);
    q.bindValue(3, isPrimary);
    if (!prepared || !q.exec()) {
        splog_d(QString("Failed to insert Emails:%1").arg(q.lastError().text()));
        return false;
    }
    return true;
}

bool ContactParser::insertPhoneNumber(int contactId, const QVariant& number, const QVariant& type, int isPrimary,
                                      QSqlDatabase& db)
{
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& q = statement(db, kPhoneInsert, scratch, &prepared);
    q.bindValue(0, contactId);
    q.bindValue(1, number);
    q.bindValue(2, type);
    q.bindValue(3, isPrimary);
    if (!prepared || !q.exec()) {
        splog_d(QString("Failed to insert phone number:%1").arg(q.lastError().text()));
        return false;
    }
    return true;
}

bool ContactParser::insertAddress(int contactId, const QVariantList& parts, const QVariant& type, QSqlDatabase& db)
{
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& q = statement(db, kAddressInsert, scratch, &prepared);
    q.bindValue(0, contactId);
    for (int i = 0; i < parts.size(); ++i)
        q.bindValue(i + 1, parts.at(i));
    q.bindValue(parts.size() + 1, type);
    if (!prepared || !q.exec()) {
        splog_d(QString("Failed to insert address:%1").arg(q.lastError().text()));
        return false;
    }
    return true;
}

bool ContactParser::insertLabel(int contactId, const QString& labelName, QSqlDatabase& db)
{
    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& q = statement(db, kLabelInsert, scratch, &prepared);
    q.bindValue(0, contactId);
    q.bindValue(1, labelName);
    if (!prepared || !q.exec()) {
        splog_d(QString("Failed to insert label:%1").arg(q.lastError().text()));
        return false;
    }
    return true;
}
