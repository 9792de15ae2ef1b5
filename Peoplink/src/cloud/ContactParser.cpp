#include "ContactParser.h"

#include "AccountStore.h"
#include "TLogger.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

namespace {

// Columns bound by the contact upsert, in statement order.
const char* const kUpsertHead =
    "INSERT INTO Contact (cloud_id, account_id, etag, first_name, last_name, middle_name, display_name, "
    "nickname, organization, job_title, birthday, avatar_path, created_at, updated_at, is_deleted, notes, "
    "is_favorites, prefix, suffix, re_download_avatar, home_url) "
    "VALUES (:cloud_id, :account_id, :etag, :first_name, :last_name, :middle_name, :display_name, :nickname, "
    ":organization, :job_title, :birthday, :avatar_path, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, :is_deleted, "
    ":notes, :is_favorites, :prefix, :suffix, 1, :home_url) "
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

const QString kEmailInsert =
    QStringLiteral("INSERT INTO Emails (contact_id, email, type, is_primary) VALUES (?, ?, ?, ?)");
const QString kPhoneInsert =
    QStringLiteral("INSERT INTO PhoneNumbers (contact_id, phone_number, type, is_primary) VALUES (?, ?, ?, ?)");
const QString kAddressInsert = QStringLiteral(
    "INSERT INTO Addresses (contact_id, street, city, state, postal_code, country, type) VALUES (?, ?, ?, ?, ?, ?, ?)");
const QString kLabelInsert = QStringLiteral("INSERT INTO Labels (contact_id, label_name) VALUES (?, ?)");
const QString kPageLabelInsert = QStringLiteral("INSERT INTO Labels (contact_id, label_name, source) VALUES (?, ?, ?)");
const QStringList kChildTables = {QStringLiteral("Emails"), QStringLiteral("PhoneNumbers"), QStringLiteral("Labels"),
                                  QStringLiteral("Addresses")};

// A string member, or a null text (stored as NULL) when absent, null or not a string.
QVariant text(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? QVariant(v.toString()) : QVariant(QVariant::String);
}

QJsonObject firstOf(const QJsonObject& o, const QString& arrayKey)
{
    const QJsonArray a = o.value(arrayKey).toArray();
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

int flag(bool b) { return b ? 1 : 0; }

// Write transactions take the write lock at BEGIN, waiting out other writers:
// a plain BEGIN that reads first fails at once in WAL mode when another
// connection wrote in between.
bool beginWrite(QSqlDatabase& db) { return QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")); }
bool commitWrite(QSqlDatabase& db) { return QSqlQuery(db).exec(QStringLiteral("COMMIT")); }
void rollbackWrite(QSqlDatabase& db) { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); }

// Contact values in the order of the upsert's placeholders.
struct ContactValues
{
    QVariant cloudId, etag, firstName, lastName, middleName, displayName, nickname, organization, jobTitle,
        birthday, avatarPath, notes, prefix, suffix, homeUrl;
    int favorite = 0;
    bool deleted = false;
};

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
    v.avatarPath = text(firstOf(p, "photos"), "url");
    v.notes = text(firstOf(p, "biographies"), "value");
    v.homeUrl = text(firstOf(p, "urls"), "value");
    for (const QJsonValue& m : p.value("memberships").toArray()) {
        if (m.toObject().value("contactGroupMembership").toObject().value("contactGroupId").toString() ==
            QLatin1String("starred"))
            v.favorite = 1;
    }
    v.deleted = p.value("metadata").toObject().value("deleted").toBool();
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
    for (const QJsonValue& cat : c.value("categories").toArray()) {
        if (cat.toString() == QLatin1String("starred"))
            v.favorite = 1;
    }
    v.deleted = c.contains("@removed");
    return v;
}

void bindContact(QSqlQuery& q, int accountId, const ContactValues& v)
{
    q.bindValue(":cloud_id", v.cloudId);
    q.bindValue(":account_id", accountId);
    q.bindValue(":etag", v.etag);
    q.bindValue(":first_name", v.firstName);
    q.bindValue(":last_name", v.lastName);
    q.bindValue(":middle_name", v.middleName);
    q.bindValue(":display_name", v.displayName);
    q.bindValue(":nickname", v.nickname);
    q.bindValue(":organization", v.organization);
    q.bindValue(":job_title", v.jobTitle);
    q.bindValue(":birthday", v.birthday);
    q.bindValue(":avatar_path", v.avatarPath);
    q.bindValue(":is_deleted", 0);
    q.bindValue(":notes", v.notes);
    q.bindValue(":is_favorites", v.favorite);
    q.bindValue(":prefix", v.prefix);
    q.bindValue(":suffix", v.suffix);
    q.bindValue(":home_url", v.homeUrl);
}

bool isGoogleMembershipStored(const QString& resourceName)
{
    return !resourceName.isEmpty() && !resourceName.contains(QLatin1String("myContacts"));
}

QString membershipName(const QJsonValue& m)
{
    return m.toObject().value("contactGroupMembership").toObject().value("contactGroupResourceName").toString();
}

QVariantList googleAddressParts(const QJsonObject& a)
{
    return {text(a, "streetAddress"), text(a, "city"), text(a, "region"), text(a, "postalCode"), text(a, "country")};
}

// The five parts of a Graph address; empty when none of them holds text.
QVariantList graphAddressParts(const QJsonValue& value)
{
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

QString ContactParser::cloudIdOf(int cloudType, const QJsonObject& person)
{
    if (cloudType == Google)
        return person.value("resourceName").toString();
    if (cloudType == Microsoft)
        return person.value("id").toString();
    return QString();
}

QString ContactParser::googleBirthday(const QJsonObject& person)
{
    const QJsonArray birthdays = person.value("birthdays").toArray();
    if (birthdays.isEmpty())
        return QString();
    const QJsonObject date = birthdays.first().toObject().value("date").toObject();
    return QStringLiteral("%1-%2-%3")
        .arg(date.value("year").toInt())
        .arg(date.value("month").toInt(), 2, 10, QLatin1Char('0'))
        .arg(date.value("day").toInt(), 2, 10, QLatin1Char('0'));
}

QString ContactParser::graphBirthday(const QJsonObject& contact)
{
    const QString value = contact.value("birthday").toString();
    if (value.isEmpty())
        return QString();
    // The date as sent: no conversion to local time, which could move the day.
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODate);
    if (!parsed.isValid())
        return QString();
    return parsed.date().toString("yyyy-MM-dd");
}

bool ContactParser::parseAndSaveContact(int accountId, int cloudType, const QJsonObject& person, QSqlDatabase db)
{
    if (cloudType != Google && cloudType != Microsoft) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg("unknown cloud type"));
        return false;
    }
    if (cloudIdOf(cloudType, person).isEmpty()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg("no cloud id"));
        return false;
    }
    Savepoint savepoint([this, &db](const QString& sql) { return execStatement(db, sql); });
    if (!savepoint.ok()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(db.lastError().text()));
        return false;
    }
    if (!saveOne(accountId, cloudType, person, db))
        return false; // the savepoint rolls back
    if (!savepoint.release()) {
        splog_d(QString("parseAndSaveContact::Error inserting contact:%1").arg(db.lastError().text()));
        return false;
    }
    return true;
}

bool ContactParser::saveOne(int accountId, int cloudType, const QJsonObject& person, QSqlDatabase& db)
{
    const ContactValues v = cloudType == Google ? googleValues(person) : graphValues(person);
    const QString cloudId = v.cloudId.toString();

    if (v.deleted) {
        QSqlQuery scratch(db);
        bool prepared = false;
        QSqlQuery& q = statement(db,
                                 "Update Contact set is_deleted=1, updated_at = CURRENT_TIMESTAMP "
                                 "WHERE cloud_id = :cloudid AND account_id = :account_id",
                                 scratch, &prepared);
        q.bindValue(":cloudid", cloudId);
        q.bindValue(":account_id", accountId);
        if (!prepared || !q.exec()) {
            splog_d(QString("Deleted contact error:%1").arg(q.lastError().text()));
            return false;
        }
        splog_d(QString("Deleted updated successfully! cloud_id:%1").arg(cloudId));
        return true;
    }

    static const QString kSingleUpsert = upsertSql(false);
    QSqlQuery upsertScratch(db);
    bool prepared = false;
    QSqlQuery& upsert = statement(db, kSingleUpsert, upsertScratch, &prepared);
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
    QSqlQuery& find = statement(db, "SELECT id FROM Contact WHERE cloud_id = ? AND account_id = ?", findScratch,
                                &prepared);
    find.bindValue(0, cloudId);
    find.bindValue(1, accountId);
    if (!prepared || !find.exec() || !find.next()) {
        find.finish();
        splog_d(QString("parseAndSaveContact::No record found or query failed:%1").arg(cloudId));
        return false;
    }
    const int contactId = find.value(0).toInt();
    find.finish();

    return cloudType == Google ? saveGoogleChildRows(contactId, person, db)
                               : saveGraphChildRows(contactId, person, accountId, db);
}

bool ContactParser::saveGoogleChildRows(int contactId, const QJsonObject& person, QSqlDatabase& db)
{
    if (!deleteRecord("Emails", "contact_id", contactId, db))
        return false;
    for (const QJsonValue& e : person.value("emailAddresses").toArray()) {
        const QJsonObject o = e.toObject();
        if (!insertEmail(contactId, text(o, "value"), text(o, "type"),
                         flag(o.value("metadata").toObject().value("primary").toBool()), db))
            return false;
    }
    if (!deleteRecord("PhoneNumbers", "contact_id", contactId, db))
        return false;
    for (const QJsonValue& p : person.value("phoneNumbers").toArray()) {
        const QJsonObject o = p.toObject();
        if (!insertPhoneNumber(contactId, text(o, "value"), text(o, "type"),
                               flag(o.value("metadata").toObject().value("primary").toBool()), db))
            return false;
    }
    if (person.contains("memberships")) {
        if (!deleteRecord("Labels", "contact_id", contactId, db))
            return false;
        for (const QJsonValue& m : person.value("memberships").toArray()) {
            const QString name = membershipName(m);
            if (isGoogleMembershipStored(name) && !insertLabel(contactId, name, db))
                return false;
        }
    }
    if (person.contains("addresses")) {
        if (!deleteRecord("Addresses", "contact_id", contactId, db))
            return false;
        for (const QJsonValue& a : person.value("addresses").toArray()) {
            const QJsonObject o = a.toObject();
            if (!insertAddress(contactId, googleAddressParts(o), text(o, "type"), db))
                return false;
        }
    }
    return true;
}

bool ContactParser::saveGraphChildRows(int contactId, const QJsonObject& contact, int accountId, QSqlDatabase& db)
{
    if (!deleteRecord("Emails", "contact_id", contactId, db))
        return false;
    for (const QJsonValue& e : contact.value("emailAddresses").toArray()) {
        if (!insertEmail(contactId, text(e.toObject(), "address"), QString(""), 0, db))
            return false;
    }

    if (!deleteRecord("PhoneNumbers", "contact_id", contactId, db))
        return false;
    const QString mobile = contact.value("mobilePhone").toString();
    if (!mobile.isEmpty() && !insertPhoneNumber(contactId, mobile, QString("mobilePhone"), 1, db))
        return false;
    for (const QJsonValue& p : contact.value("businessPhones").toArray()) {
        if (p.isString() && !insertPhoneNumber(contactId, p.toString(), QString("business"), 0, db))
            return false;
    }
    for (const QJsonValue& p : contact.value("homePhones").toArray()) {
        if (p.isString() && !insertPhoneNumber(contactId, p.toString(), QString("home"), 0, db))
            return false;
    }

    if (!deleteRecord("Labels", "contact_id", contactId, db))
        return false;
    for (const QJsonValue& c : contact.value("categories").toArray()) {
        if (!c.isString())
            continue;
        const QString groupId = addGroupRecord(c.toString(), accountId, db);
        if (groupId.isEmpty() || !insertLabel(contactId, groupId, db))
            return false;
    }

    if (!deleteRecord("Addresses", "contact_id", contactId, db))
        return false;
    const std::pair<const char*, const char*> kinds[] = {
        {"homeAddress", "home"}, {"businessAddress", "business"}, {"otherAddress", "other"}};
    for (const auto& kind : kinds) {
        const QVariantList parts = graphAddressParts(contact.value(kind.first));
        if (!parts.isEmpty() && !insertAddress(contactId, parts, QString(kind.second), db))
            return false;
    }
    return true;
}

bool ContactParser::saveContactsPage(int accountId, int cloudType, const QJsonArray& page, QSqlDatabase db)
{
    if (page.isEmpty())
        return true;
    if (cloudType != Google) {
        qDebug() << "Error executing query:" << "page save serves Google persons only";
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    if (!beginWrite(db)) {
        qDebug() << "Error executing query:" << db.lastError().text();
        return false;
    }
    auto fail = [&db](const QString& what) {
        qDebug() << "Error executing query:" << what;
        rollbackWrite(db);
        return false;
    };
    // The account may have been removed while this page was on its way.
    if (!AccountStore::accountExists(db, accountId))
        return fail(QStringLiteral("account %1 no longer exists").arg(accountId));

    bool ok = true;
    {
        QSqlQuery upsert(db);
        QSqlQuery softDelete(db);
        if (!upsert.prepare(upsertSql(true)) ||
            !softDelete.prepare("UPDATE Contact SET is_deleted = 1 WHERE cloud_id = :cloudid "
                                "AND account_id = :account_id"))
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
                softDelete.bindValue(":cloudid", cloudId);
                softDelete.bindValue(":account_id", accountId);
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
                qDebug() << "Error executing query:" << upsert.lastError().text();
                ok = false;
                break;
            }
            saved.insert(cloudId, person);
        }
        if (ok)
            ok = replaceChildRows(accountId, saved, db);
    }
    if (!ok) {
        rollbackWrite(db);
        return false;
    }
    if (!commitWrite(db))
        return fail(db.lastError().text());
    qDebug() << "代码执行时间:" << timer.elapsed() << "毫秒";
    return true;
}

QMap<int, QJsonObject> ContactParser::contactIdsForCloudIds(int accountId, const QMap<QString, QJsonObject>& persons,
                                                            QSqlDatabase& db, bool* ok)
{
    QMap<int, QJsonObject> byId;
    QJsonArray cloudIds;
    for (auto it = persons.cbegin(); it != persons.cend(); ++it)
        cloudIds.append(it.key());
    // Only this account's rows: a cloud id held by another account is not ours to change.
    QSqlQuery q(db);
    q.prepare("SELECT id, cloud_id FROM Contact WHERE account_id = ? AND cloud_id IN "
              "(SELECT value FROM json_each(?))");
    q.addBindValue(accountId);
    q.addBindValue(jsonArrayText(cloudIds));
    if (!q.exec()) {
        qDebug() << "SQL Error:" << q.lastError().text();
        *ok = false;
        return byId;
    }
    while (q.next())
        byId.insert(q.value(0).toInt(), persons.value(q.value(1).toString()));
    *ok = true;
    return byId;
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
    const QString idList = jsonArrayText(ids);
    QSqlQuery del(db);
    for (const QString& table : kChildTables) {
        del.prepare(QString("DELETE FROM %1 WHERE contact_id IN (SELECT value FROM json_each(?))").arg(table));
        del.addBindValue(idList);
        if (!del.exec()) {
            qDebug() << "SQL 执行失败:" << del.lastError().text();
            return false;
        }
    }

    QSqlQuery email(db), phone(db), label(db), address(db);
    if (!email.prepare(kEmailInsert) || !phone.prepare(kPhoneInsert) || !label.prepare(kPageLabelInsert) ||
        !address.prepare(kAddressInsert)) {
        qDebug() << "SQL 执行失败:" << db.lastError().text();
        return false;
    }
    auto run = [](QSqlQuery& q, const QVariantList& values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (q.exec())
            return true;
        qDebug() << "SQL 执行失败:" << q.lastError().text();
        return false;
    };

    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        const int id = it.key();
        const QJsonObject& p = it.value();
        for (const QJsonValue& e : p.value("emailAddresses").toArray()) {
            const QJsonObject o = e.toObject();
            if (!run(email, {id, text(o, "value"), text(o, "type"),
                             flag(o.value("metadata").toObject().value("primary").toBool())}))
                return false;
        }
        for (const QJsonValue& e : p.value("phoneNumbers").toArray()) {
            const QJsonObject o = e.toObject();
            if (!run(phone, {id, text(o, "value"), text(o, "type"),
                             flag(o.value("metadata").toObject().value("primary").toBool())}))
                return false;
        }
        for (const QJsonValue& m : p.value("memberships").toArray()) {
            const QString name = membershipName(m);
            if (isGoogleMembershipStored(name) && !run(label, {id, name, QString("")}))
                return false;
        }
        for (const QJsonValue& a : p.value("addresses").toArray()) {
            const QJsonObject o = a.toObject();
            QVariantList values{id};
            values << googleAddressParts(o) << text(o, "type");
            if (!run(address, values))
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
        QSqlQuery& q = statement(db, "SELECT api_group_id FROM Groups WHERE name = :name and account_id = :account_id",
                                 scratch, &prepared);
        q.bindValue(":name", name);
        q.bindValue(":account_id", accountId);
        if (!prepared || !q.exec())
            return QString();
        const QString found = q.next() ? q.value(0).toString() : QString();
        q.finish();
        if (!found.isNull())
            return found;
    }

    static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString id = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('/');
    for (int i = 0; i < 10; ++i)
        id += kLetters.at(int(QRandomGenerator::global()->bounded(quint32(kLetters.size()))));

    QSqlQuery scratch(db);
    bool prepared = false;
    QSqlQuery& insert =
        statement(db, "INSERT INTO Groups (api_group_id, account_id, name) VALUES(? , ? , ?  )", scratch, &prepared);
    insert.bindValue(0, id);
    insert.bindValue(1, accountId);
    insert.bindValue(2, name);
    if (!prepared || !insert.exec()) {
        splog_d(QString("addGroupRecord::Failed to insert Groups:%1").arg(insert.lastError().text()));
        return QString();
    }
    return id;
}

int ContactParser::saveGoogleGroup(int accountId, int cloudType, const QJsonObject& contactGroup, QSqlDatabase db)
{
    if (cloudType != Google)
        return -1;
    QSqlQuery q(db);
    q.prepare("INSERT INTO Groups (api_group_id, account_id, name, etag, member_count) VALUES (?, ?, ?, ?, ?) "
              "ON CONFLICT(api_group_id) DO UPDATE SET account_id = excluded.account_id, name = excluded.name, "
              "etag = excluded.etag, member_count = excluded.member_count, updated_at = CURRENT_TIMESTAMP");
    q.addBindValue(text(contactGroup, "resourceName"));
    q.addBindValue(accountId);
    q.addBindValue(text(contactGroup, "formattedName"));
    q.addBindValue(text(contactGroup, "etag"));
    q.addBindValue(contactGroup.value("memberCount").toInt());
    if (!q.exec()) {
        qWarning() << "Failed to save group:" << q.lastError().text();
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
