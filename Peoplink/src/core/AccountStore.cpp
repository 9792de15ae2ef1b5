/*
 * Reads, checks, stores and removes the Account rows of the local SQLite database, and judges
 * whether a stored token can still be used. A sign-in answer goes through readSignInResult and
 * then signInResultProblem; insertAccount and updateSignIn do not check it again, so that order is
 * up to the caller. Before a token is used, tokenInfo turns the row into JSON, tokenStillValid
 * judges that JSON, and updateTokens stores a renewed pair. The stamp links these steps:
 * dateTimeText writes it as local time without a zone and parseDateTime reads it back the same
 * way, so the two must change together. The functions that write rows use the default connection,
 * while accountExists works on the connection it is given.
 */
#include "AccountStore.h"
#include "CloudConstants.h"

#include "SqlTransaction.h"

#include "RefusedTokens.h"
#include "TLogger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <iterator>

namespace AccountStore {

QDateTime parseDateTime(const QString& text)
{
    // Date, separator, time at least to the second.
    if (text.size() < 19)
        return {};
    QString iso = text;
    // Index 10 is the place right after yyyy-MM-dd, and the length check above makes it valid to
    // read. "2024-05-01 08:30:00" has 19 characters, the shortest text accepted, and becomes
    // "2024-05-01T08:30:00" for the ISO parser.
    if (iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    else if (iso.at(10) != QLatin1Char('T'))
        return {};
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    // Text with a "Z" or an offset is converted, so callers get local time in each case. At UTC+2,
    // "2024-05-01T10:00:00Z" becomes 12:00 local; dropping the zone without converting would move
    // the stamp by two hours.
    return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toLocalTime();
}

QString dateTimeText(const QDateTime& dateTime)
{
    // The text carries no zone and parseDateTime takes such text as local, so the value must be
    // local before it is formatted. An invalid date-time gives an empty string.
    const QDateTime local = dateTime.toLocalTime();
    // Keeps a received fraction, so the same result read back compares equal.
    return local.toString(local.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                              : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString addressKey(const QString& address)
{
    QString key = address;
    // Only A to Z are folded, as SQLite's NOCASE does. QString::toLower would also change letters
    // such as "Ö", and two addresses could then match here but not in the statements.
    for (QChar& c : key) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(ushort(c.unicode() + ('a' - 'A')));
    }
    return key;
}

bool sameAddress(const QString& a, const QString& b)
{
    // Two empty addresses do not count as the same account. Testing a is enough: if only b is
    // empty, the keys differ.
    return !a.isEmpty() && addressKey(a) == addressKey(b);
}

int jsonInteger(const QJsonValue& value)
{
    // "3600" and 3600 both give 3600, while "3600s", 1.5 or a value beyond the int range gives 0.
    // Negative numbers pass through, so range checks are left to the caller.
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().toInt(&ok, 10);
        return ok ? parsed : 0;
    }
    return value.toInt(0);
}

SignInResult readSignInResult(const QJsonObject& msg)
{
    // A missing or wrongly typed key does not stop the reading: text becomes empty, a number 0 and
    // the stamp invalid. signInResultProblem then finds the gaps in the fields that are required;
    // picture and the names may stay empty.
    SignInResult r;
    r.account = msg.value("account").toString();
    r.accessToken = msg.value("access_token").toString();
    r.refreshToken = msg.value("refresh_token").toString();
    r.expiration = jsonInteger(msg.value("expiration"));
    r.createdAt = parseDateTime(msg.value("created_at").toString());
    r.picture = msg.value("picture").toString();
    r.name = msg.value("name").toString();
    r.familyName = msg.value("family_name").toString();
    r.givenName = msg.value("given_name").toString();
    r.cloudId = jsonInteger(msg.value("cloud_id"));
    return r;
}

// The checks run in order and the first problem is returned. The text may end up in a log, so it
// names the field and never includes a token.
QString signInResultProblem(const SignInResult& r)
{
    if (r.account.isEmpty())
        return QStringLiteral("no account");
    if (r.accessToken.isEmpty() || r.refreshToken.isEmpty())
        return QStringLiteral("missing token");
    if (std::find(std::begin(Cloud::kAll), std::end(Cloud::kAll), r.cloudId) == std::end(Cloud::kAll))
        return QStringLiteral("unknown cloud_id %1").arg(r.cloudId);
    if (r.expiration <= 0)
        return QStringLiteral("expiration not positive");
    if (!r.createdAt.isValid())
        return QStringLiteral("created_at not a date-time");
    // With the clock at 12:00:00, a stamp of 12:05:00 still passes and 12:05:01 is refused.
    // tokenStillValid uses the same limit, so a result accepted here is not refused there for its
    // stamp while the clock runs on normally.
    if (r.createdAt > QDateTime::currentDateTime().addSecs(kClockSkewSecs))
        return QStringLiteral("created_at in the future");
    return {};
}

namespace {

// Child tables emptied for the removed contacts, in this order.
const char* const kContactChildTables[] = {"ChangeLog", "Addresses",  "Emails",         "PhoneNumbers",
                                           "Labels",    "SyncStatus", "IgnoredContacts"};

// Runs a statement with exactly one placeholder. Deleting no rows counts as success; error is
// written only on failure.
bool runDelete(QSqlDatabase& db, const QString& sql, const QVariant& value, QString& error)
{
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        error = query.lastError().text();
        return false;
    }
    query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

// Must run inside the transaction opened by removeAccountRows, since a failure halfway returns
// with earlier deletes already done. ids may be filled even when the result is false.
bool removeRowsInTransaction(QSqlDatabase& db, int accountId, QList<qint64>& ids, QString& error)
{
    if (!runDelete(db, QStringLiteral("DELETE FROM Groups WHERE account_id = ?"), accountId, error))
        return false;

    {
        // The contact ids must be read before the Contact rows go, because the child tables are
        // cleared by contact_id. The block ends the query, so its cursor on Contact is closed
        // before the deletes start.
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT id FROM Contact WHERE account_id = ?"));
        query.addBindValue(accountId);
        if (!query.exec()) {
            error = query.lastError().text();
            return false;
        }
        while (query.next())
            ids.append(query.value(0).toLongLong());
    }

    if (!ids.isEmpty()) {
        QJsonArray array;
        for (qint64 id : ids)
            array.append(id);
        // All ids travel as one bound text such as [4,9,12], which json_each turns back into rows.
        // The statement stays the same for any number of contacts and does not run into SQLite's
        // limit on bound variables.
        const QString idList = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
        for (const char* table : kContactChildTables) {
            // A table name cannot be bound as a value, so it is put into the text; it comes from
            // the constant list above. A new table with a contact_id column has to be added to
            // that list to be emptied here.
            const QString sql =
                QStringLiteral("DELETE FROM %1 WHERE contact_id IN (SELECT value FROM json_each(?))").arg(table);
            if (!runDelete(db, sql, idList, error))
                return false;
        }
        if (!runDelete(db, QStringLiteral("DELETE FROM Contact WHERE id IN (SELECT value FROM json_each(?))"),
                       idList, error))
            return false;
    }

    // The account row goes last, after the groups and contacts that refer to it by account_id.
    // This also runs for an account without contacts.
    return runDelete(db, QStringLiteral("DELETE FROM Account WHERE id = ?"), accountId, error);
}

} // namespace

bool removeAccountRows(int accountId, QList<qint64>* removedContactIds)
{
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("Failed to start transaction:%1").arg(tx.error()));
        return false;
    }
    QList<qint64> ids;
    QString error;
    bool ok = removeRowsInTransaction(db, accountId, ids, error);
    // The commit is tried only when all deletes succeeded, and a failed commit is reported like a
    // failed delete.
    if (ok && !tx.commit()) {
        error = tx.error();
        ok = false;
    }
    if (!ok) {
        splog_d(QString("Error during deletion:%1").arg(error));
        return false;
    }
    // The caller's list is replaced only after the commit. A failed removal leaves it untouched,
    // so photos of contacts that still exist are not deleted on the strength of it.
    if (removedContactIds)
        *removedContactIds = ids;
    return true;
}

void removeCachedPhotos(const QString& folder, const QList<qint64>& contactIds)
{
    const QDir dir(folder);
    for (qint64 id : contactIds) {
        const QString path = dir.filePath(QString::number(id) + QStringLiteral(".png"));
        // Contact 42 has its photo in 42.png. A file that cannot be removed is logged and the loop
        // goes on with the next id.
        if (QFile::exists(path) && !QFile::remove(path))
            splog_d(QString("Failed to remove file:%1").arg(QDir::toNativeSeparators(path)));
    }
}

bool accountExists(QSqlDatabase db, int accountId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM Account WHERE id = ?"));
    query.addBindValue(accountId);
    // A failed statement also gives false, so a writer that cannot confirm the account treats it
    // as gone. The connection is a parameter because Qt allows a connection to be used only in its
    // own thread.
    return query.exec() && query.next();
}

namespace {

// Column names setColumn may place into its statement.
bool isAccountColumn(const QString& column)
{
    // "id" is not in the set, so setColumn cannot change a row's key. The comparison is
    // case-sensitive.
    static const QSet<QString> columns = {"account",     "access_token", "refresh_token", "expiration",
                                          "created_at",  "picture",      "name",          "family_name",
                                          "given_name",  "cloud_id",     "sync_token",    "group_sync_token"};
    return columns.contains(column);
}

void bindSignInResult(QSqlQuery& query, const SignInResult& r)
{
    // Binding by name lets the INSERT and the UPDATE list their columns in different orders. Both
    // statements must contain each name bound here; updateSignIn adds :id itself.
    query.bindValue(":account", r.account);
    query.bindValue(":access_token", r.accessToken);
    query.bindValue(":refresh_token", r.refreshToken);
    query.bindValue(":expiration", r.expiration);
    query.bindValue(":created_at", dateTimeText(r.createdAt));
    query.bindValue(":picture", r.picture);
    query.bindValue(":name", r.name);
    query.bindValue(":family_name", r.familyName);
    query.bindValue(":given_name", r.givenName);
    query.bindValue(":cloud_id", r.cloudId);
}

QString maskedToken(const QString& token)
{
    // An empty token stays empty in the log, so a missing token can be told from a stored one
    // without showing it.
    return token.isEmpty() ? QString() : QStringLiteral("***");
}

} // namespace

bool findByAddress(const QString& account, Row* out)
{
    QSqlQuery query(QSqlDatabase::database());
    // If several rows differ only in letter case, the lowest id wins; tokenInfo picks its row by
    // the same order.
    query.prepare("SELECT id, access_token FROM Account WHERE account = :account COLLATE NOCASE ORDER BY id");
    query.bindValue(":account", account);
    if (!query.exec()) {
        splog_d(QString("Not exist account:%1 error:%2").arg(account, query.lastError().text()));
        return false;
    }
    *out = Row();
    // No match is a success with found false and id 0. When the statement fails, out keeps its
    // former content, so the return value must be checked first.
    if (query.next())
        *out = Row{true, query.value(0).toInt(), query.value(1).toString()};
    return true;
}

bool insertAccount(const SignInResult& result)
{
    // Does not look for an existing row with this address; findByAddress answers that beforehand.
    QSqlQuery insert(QSqlDatabase::database());
    insert.prepare("INSERT INTO Account (account, access_token, refresh_token, expiration, "
                   "created_at,picture,name,family_name,given_name,cloud_id) VALUES (:account, :access_token, "
                   ":refresh_token, :expiration, :created_at, :picture, :name, :family_name, :given_name,:cloud_id)");
    bindSignInResult(insert, result);
    if (!insert.exec()) {
        splog_d(QString("Error inserting new account:%1 error:%2").arg(result.account, insert.lastError().text()));
        return false;
    }
    splog_d(QString("%1: New account added successfully.").arg(result.account));
    return true;
}

bool updateSignIn(int id, const SignInResult& result)
{
    QSqlQuery query(QSqlDatabase::database());
    // sync_token and group_sync_token are not part of the statement and keep their values through
    // a new sign-in.
    query.prepare("UPDATE Account SET access_token = :access_token, refresh_token = :refresh_token, account= "
                  ":account, picture= :picture, name= :name, family_name= :family_name, given_name= "
                  ":given_name,expiration = :expiration, created_at = :created_at, cloud_id=:cloud_id WHERE id = :id");
    bindSignInResult(query, result);
    query.bindValue(":id", id);
    if (!query.exec()) {
        splog_d(QString("update_local_user_info: %1").arg(query.lastError().text()));
        return false;
    }
    splog_d("Local Account updated successfully.");
    return true;
}

bool setColumn(const QString& account, const QString& column, const QVariant& value)
{
    // The column name is placed into the SQL text below because it cannot be bound, so this check
    // has to come first.
    if (!isAccountColumn(column)) {
        splog_d(QString("updateAccount::Failed to update.message= :unknown column %1").arg(column));
        return false;
    }
    // A date-time is turned into the text form that parseDateTime reads back; other types are
    // bound unchanged.
    const QVariant bound = value.type() == QVariant::DateTime ? QVariant(dateTimeText(value.toDateTime())) : value;
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QString("UPDATE Account SET %1 = :value WHERE account = :account COLLATE NOCASE").arg(column));
    query.bindValue(":value", bound);
    query.bindValue(":account", account);
    if (!query.exec()) {
        splog_d(QString("updateAccount::Failed to update.message= :%1").arg(query.lastError().text()));
        return false;
    }
    // The value is left out of the log because it may be a token.
    splog_d(QString("updateAccount:: updated successfully!account=%1 fielName=%2").arg(account, column));
    return true;
}

bool tokenInfo(int id, const QString& account, QJsonObject* out)
{
    QSqlQuery query(QSqlDatabase::database());
    // A non-empty address takes precedence and id is then not used for the lookup.
    if (!account.isEmpty()) {
        query.prepare("SELECT * FROM Account WHERE account = :account COLLATE NOCASE ORDER BY id");
        query.bindValue(":account", account);
    } else {
        query.prepare("SELECT * FROM Account WHERE id = :id");
        query.bindValue(":id", id);
    }
    if (!query.exec()) {
        splog_d(QString("Error querying account token info:: %1").arg(query.lastError().text()));
        return false;
    }
    if (!query.next()) {
        splog_d(QString("No record found for account:%1").arg(id));
        return false;
    }
    const QString storedCreated = query.value("created_at").toString();
    // The stamp is parsed and written anew so that readers get one form: "2024-05-01 08:30:00.250"
    // is handed on as "2024-05-01T08:30:00", without the fraction.
    const QDateTime created = parseDateTime(storedCreated);
    QJsonObject info;
    info.insert("id", query.value("id").toInt());
    for (const char* column : {"access_token", "refresh_token", "sync_token", "account"})
        info.insert(column, query.value(column).toString());
    info.insert("expiration", query.value("expiration").toInt());
    // An unreadable stamp is handed on as it is; the validity check treats it as expired.
    info.insert("created_at", created.isValid() ? QLocale::c().toString(created, QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                                : storedCreated);
    for (const char* column : {"picture", "name", "family_name", "given_name"})
        info.insert(column, query.value(column).toString());
    info.insert("cloud_id", query.value("cloud_id").toInt());
    query.finish();

    splog_d(QString("get_token_from_local_db::account:%1,name:%2,access_token:%3,refresh_token:%4,created_at:%5,"
                    "cloud_id:%6,expiration:%7")
                .arg(info.value("account").toString(), info.value("name").toString(),
                     maskedToken(info.value("access_token").toString()),
                     maskedToken(info.value("refresh_token").toString()), info.value("created_at").toString())
                .arg(info.value("cloud_id").toInt())
                .arg(info.value("expiration").toInt()));
    *out = info;
    return true;
}

bool tokenStillValid(const QJsonObject& info)
{
    // Also covers a caller that passes on the empty object left after a failed tokenInfo, which
    // writes out only on success.
    if (info.isEmpty()) {
        splog_d("tokenInfo is Empty.");
        return false;
    }
    const QDateTime created = parseDateTime(info.value("created_at").toString());
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 expiration = info.value("expiration").toInt(0);
    // A stamp that cannot be read, or lies further ahead of the clock than
    // another machine's clock may be, proves nothing: renew.
    bool valid = false;
    if (created.isValid() && created <= now.addSecs(kClockSkewSecs)) {
        // A stamp slightly ahead of the clock gives a negative age, which is raised to 0 so that
        // it does not lengthen the token's life.
        const qint64 elapsed = qMax<qint64>(0, created.secsTo(now));
        // The 10 seconds leave time to use the token before it runs out. With an expiration of
        // 3600, an age of 3590 is still valid and 3591 is not; a missing expiration counts as 0
        // and fails.
        valid = elapsed + 10 <= expiration;
    }
    // A token the service has refused is renewed, whatever its lifetime says.
    if (valid && RefusedTokens::isRefused(info.value("access_token").toString())) {
        splog_d("check_token_isvaild: the service refused the token.");
        valid = false;
    }
    splog_d(valid ? "check_token_isvaild: is vaild." : "check_token_isvaild: is invaild.");
    return valid;
}

bool updateTokens(const QString& account, const QString& accessToken, const QString& refreshToken, int expiration,
                  const QDateTime& createdAt)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare("UPDATE Account SET access_token = :access_token, refresh_token = :refresh_token, expiration = "
                  ":expiration, created_at = :created_at WHERE account = :account COLLATE NOCASE");
    query.bindValue(":access_token", accessToken);
    query.bindValue(":refresh_token", refreshToken);
    query.bindValue(":expiration", expiration);
    query.bindValue(":created_at", dateTimeText(createdAt));
    query.bindValue(":account", account);
    if (!query.exec()) {
        splog_d(QString("update_local_auth_token: %1").arg(query.lastError().text()));
        return false;
    }
    // An UPDATE that matches no row still runs without error. The count reveals that the account
    // is gone, for example removed during the renewal, and that the new tokens were not stored.
    if (query.numRowsAffected() < 1) {
        splog_d(QString("update_local_auth_token: no account row for %1").arg(account));
        return false;
    }
    splog_d("Account updated successfully.");
    return true;
}

QString groupSyncToken(int accountId)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare("SELECT group_sync_token FROM Account WHERE id = ?");
    query.addBindValue(accountId);
    // A failed query gives the same empty text as a missing row or a NULL token; only the log
    // tells them apart.
    if (!query.exec()) {
        splog_d(QString("groupSyncToken: %1").arg(query.lastError().text()));
        return QString();
    }
    // An unreadable or NULL token means a full label pass.
    return query.next() && !query.value(0).isNull() ? query.value(0).toString() : QString();
}

} // namespace AccountStore
