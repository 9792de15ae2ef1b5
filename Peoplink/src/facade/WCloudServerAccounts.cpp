// Accounts, provider classification and access tokens.
#include "AccountStore.h"
#include "CloudConstants.h"
#include "CloudProvider.h"
#include "EmailProvider.h"
#include "RefusedTokens.h"
#include "TLogger.h"
#include "WCloudServer.h"
#include "WNetServer.h"

#include <QCryptographicHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QLocale>

namespace {

QString photoCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cache");
}

QString maskedToken(const QString& token)
{
    return token.isEmpty() ? QString() : QStringLiteral("***");
}

// Column names updateAccount may place into its statement.
bool isAccountColumn(const QString& column)
{
    static const QSet<QString> columns = {"account",     "access_token", "refresh_token", "expiration",
                                          "created_at",  "picture",      "name",          "family_name",
                                          "given_name",  "cloud_id",     "sync_token",    "group_sync_token"};
    return columns.contains(column);
}

void bindSignInResult(QSqlQuery& query, const AccountStore::SignInResult& r)
{
    query.bindValue(":account", r.account);
    query.bindValue(":access_token", r.accessToken);
    query.bindValue(":refresh_token", r.refreshToken);
    query.bindValue(":expiration", r.expiration);
    query.bindValue(":created_at", AccountStore::dateTimeText(r.createdAt));
    query.bindValue(":picture", r.picture);
    query.bindValue(":name", r.name);
    query.bindValue(":family_name", r.familyName);
    query.bindValue(":given_name", r.givenName);
    query.bindValue(":cloud_id", r.cloudId);
}

} // namespace

// ---------------------------------------------------------------------------
// Provider classification

QString WCloudServer::checkEmailProvider(const QString& email)
{
    return emailProvider(email);
}

QString WCloudServer::emailProvider(const QString& email)
{
    return m_providerClassifier.emailProviderKeepingEventsRunning(email);
}

// ---------------------------------------------------------------------------
// Account records

bool WCloudServer::update_account_table(const QJsonObject& msg, const QDateTime& signInStarted)
{
    const AccountStore::SignInResult incoming = AccountStore::readSignInResult(msg);
    splog_d(QString("update_account_table: %1").arg(incoming.account));

    const QString problem = AccountStore::signInResultProblem(incoming);
    if (!problem.isEmpty()) {
        splog_d(QString("update_account_table(%1): Sign-in result not stored: %2").arg(incoming.account, problem));
        return false;
    }
    // The relay's clock may lag ours as much as it may lead it. A renewal in
    // the meantime stamps the row with our clock, so the stored stamp says
    // nothing about whether this result is new.
    if (incoming.createdAt < signInStarted.addSecs(-AccountStore::kClockSkewSecs)) {
        splog_d(QString("update_account_table(%1): the result is older than the sign-in it answers; not stored")
                    .arg(incoming.account));
        return false;
    }
    const QByteArray fingerprint = QCryptographicHash::hash(
        (AccountStore::addressKey(incoming.account) + QLatin1Char('\n') + incoming.accessToken).toUtf8(),
        QCryptographicHash::Sha256);

    int existingId = -1;
    QString storedAccess;
    {
        QSqlQuery query(QSqlDatabase::database());
        query.prepare("SELECT id, access_token FROM Account WHERE account = :account COLLATE NOCASE ORDER BY id");
        query.bindValue(":account", incoming.account);
        if (!query.exec()) {
            splog_d(QString("Not exist account:%1 error:%2").arg(incoming.account, query.lastError().text()));
            return false;
        }
        if (query.next()) {
            existingId = query.value(0).toInt();
            storedAccess = query.value(1).toString();
        }
    }

    if (m_storedSignIns.contains(fingerprint) || (existingId >= 0 && storedAccess == incoming.accessToken)) {
        splog_d(QString("update_account_table(%1): this result was stored already; not stored again")
                    .arg(incoming.account));
        return false;
    }

    if (existingId >= 0) {
        if (!update_local_user_info(existingId, msg))
            return false;
        m_storedSignIns.insert(fingerprint);
        return true;
    }

    QSqlQuery insert(QSqlDatabase::database());
    insert.prepare("INSERT INTO Account (account, access_token, refresh_token, expiration, "
                   "created_at,picture,name,family_name,given_name,cloud_id) VALUES (:account, :access_token, "
                   ":refresh_token, :expiration, :created_at, :picture, :name, :family_name, :given_name,:cloud_id)");
    bindSignInResult(insert, incoming);
    if (!insert.exec()) {
        splog_d(QString("Error inserting new account:%1 error:%2").arg(incoming.account, insert.lastError().text()));
        return false;
    }
    m_storedSignIns.insert(fingerprint);
    splog_d(QString("%1: New account added successfully.").arg(incoming.account));
    return true;
}

bool WCloudServer::update_local_user_info(int id, const QJsonObject& msg)
{
    splog_d(QString("update_local_user_info: %1").arg(id));
    const AccountStore::SignInResult r = AccountStore::readSignInResult(msg);
    const QString problem = AccountStore::signInResultProblem(r);
    if (!problem.isEmpty()) {
        splog_d(QString("update_local_user_info: Sign-in result not stored: %1").arg(problem));
        return false;
    }

    QSqlQuery query(QSqlDatabase::database());
    query.prepare("UPDATE Account SET access_token = :access_token, refresh_token = :refresh_token, account= "
                  ":account, picture= :picture, name= :name, family_name= :family_name, given_name= "
                  ":given_name,expiration = :expiration, created_at = :created_at, cloud_id=:cloud_id WHERE id = :id");
    bindSignInResult(query, r);
    query.bindValue(":id", id);
    if (!query.exec()) {
        splog_d(QString("update_local_user_info: %1").arg(query.lastError().text()));
        return false;
    }
    splog_d("Local Account updated successfully.");
    return true;
}

bool WCloudServer::updateAccount(const QString& account, const QString& column, const QVariant& value)
{
    if (!isAccountColumn(column)) {
        splog_d(QString("updateAccount::Failed to update.message= :unknown column %1").arg(column));
        return false;
    }
    QVariant bound = value;
    if (value.type() == QVariant::DateTime)
        bound = AccountStore::dateTimeText(value.toDateTime());

    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QString("UPDATE Account SET %1 = :value WHERE account = :account COLLATE NOCASE").arg(column));
    query.bindValue(":value", bound);
    query.bindValue(":account", account);
    if (!query.exec()) {
        splog_d(QString("updateAccount::Failed to update.message= :%1").arg(query.lastError().text()));
        return false;
    }
    splog_d(QString("updateAccount:: updated successfully!account=%1 fielName=%2").arg(account, column));
    return true;
}

bool WCloudServer::remove_local_account(int account_id)
{
    QList<qint64> contactIds;
    if (!AccountStore::removeAccountRows(account_id, &contactIds))
        return false;
    // Only after the commit: a failed removal leaves the cached photos alone.
    AccountStore::removeCachedPhotos(photoCacheFolder(), contactIds);
    return true;
}

// ---------------------------------------------------------------------------
// Access tokens

bool WCloudServer::get_token_from_local_db(int id, QJsonObject& out, const QString& account)
{
    splog_d(QString("get_token_from_local_db: %1").arg(id));
    QSqlQuery query(QSqlDatabase::database());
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
    const QDateTime created = AccountStore::parseDateTime(storedCreated);
    QJsonObject info;
    info.insert("id", query.value("id").toInt());
    info.insert("access_token", query.value("access_token").toString());
    info.insert("refresh_token", query.value("refresh_token").toString());
    info.insert("sync_token", query.value("sync_token").toString());
    info.insert("account", query.value("account").toString());
    info.insert("expiration", query.value("expiration").toInt());
    // An unreadable stamp is handed on as it is; the validity check treats it as expired.
    info.insert("created_at", created.isValid() ? QLocale::c().toString(created, QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : storedCreated);
    info.insert("picture", query.value("picture").toString());
    info.insert("name", query.value("name").toString());
    info.insert("family_name", query.value("family_name").toString());
    info.insert("given_name", query.value("given_name").toString());
    info.insert("cloud_id", query.value("cloud_id").toInt());
    query.finish();

    splog_d(QString("get_token_from_local_db::account:%1,name:%2,access_token:%3,refresh_token:%4,created_at:%5,"
                    "cloud_id:%6,expiration:%7")
                .arg(info.value("account").toString(), info.value("name").toString(),
                     maskedToken(info.value("access_token").toString()),
                     maskedToken(info.value("refresh_token").toString()), info.value("created_at").toString())
                .arg(info.value("cloud_id").toInt())
                .arg(info.value("expiration").toInt()));
    out = info;
    return true;
}

bool WCloudServer::check_token_isvaild(QJsonObject& info)
{
    splog_d("check_token_isvaild.");
    if (info.isEmpty()) {
        splog_d("tokenInfo is Empty.");
        return false;
    }
    const QDateTime created = AccountStore::parseDateTime(info.value("created_at").toString());
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 expiration = info.value("expiration").toInt(0);
    // A stamp that cannot be read, or lies further ahead of the clock than
    // another machine's clock may be, proves nothing: renew.
    bool valid = false;
    if (created.isValid() && created <= now.addSecs(AccountStore::kClockSkewSecs)) {
        const qint64 elapsed = qMax<qint64>(0, created.secsTo(now));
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

bool WCloudServer::update_local_auth_token(QString account, QString accessToken, QString refreshToken, int expiration,
                                           QDateTime createdAt)
{
    splog_d(QString("update_local_auth_token: %1").arg(account));
    QSqlQuery query(QSqlDatabase::database());
    query.prepare("UPDATE Account SET access_token = :access_token, refresh_token = :refresh_token, expiration = "
                  ":expiration, created_at = :created_at WHERE account = :account COLLATE NOCASE");
    query.bindValue(":access_token", accessToken);
    query.bindValue(":refresh_token", refreshToken);
    query.bindValue(":expiration", expiration);
    query.bindValue(":created_at", AccountStore::dateTimeText(createdAt));
    query.bindValue(":account", account);
    if (!query.exec()) {
        splog_d(QString("update_local_auth_token: %1").arg(query.lastError().text()));
        return false;
    }
    if (query.numRowsAffected() < 1) {
        splog_d(QString("update_local_auth_token: no account row for %1").arg(account));
        return false;
    }
    splog_d("Account updated successfully.");
    return true;
}

bool WCloudServer::check_local_token_and_update(int accountId, QString& account, QJsonObject& out,
                                                ACTION_RETURN action)
{
    QJsonObject info;
    if (!get_token_from_local_db(accountId, info, account))
        return false;
    account = info.value("account").toString();

    if (check_token_isvaild(info)) {
        out = info;
        return true;
    }

    QString email = account;
    QString refreshToken = info.value("refresh_token").toString();
    QJsonObject refreshed;
    if (!update_token_from_cloud(email, info.value("cloud_id").toInt(), refreshToken, action, &refreshed))
        return false;

    if (!refreshed.value("stored").toBool()) {
        // The row still holds the old token: hand on the new one all the same.
        for (const char* key : {"access_token", "refresh_token", "expiration", "created_at"})
            info.insert(key, refreshed.value(key));
        out = info;
        return true;
    }
    QJsonObject reread;
    if (!get_token_from_local_db(info.value("id").toInt(), reread))
        return false;
    out = reread;
    return true;
}

bool WCloudServer::update_token_from_cloud(QString& account, int cloudType, QString& refreshToken, int action,
                                           QJsonObject* refreshed)
{
    splog_d(QString("update_token_from_google:%1").arg(account));

    // The wait below runs other events, so another operation of the same
    // account can arrive here; it must not spend the refresh token twice.
    const QString refreshKey = AccountStore::addressKey(account);
    if (m_refreshing.contains(refreshKey)) {
        splog_d(QString("update_token_from_google: a refresh for %1 is already running.").arg(account));
        return false;
    }
    m_refreshing.insert(refreshKey);
    struct Release
    {
        WCloudServer* server;
        QString key;
        ~Release() { server->endRefresh(key); }
    } release{this, refreshKey};

    QUrl url;
    QUrlQuery fields;
    fields.addQueryItem("grant_type", "refresh_token");
    if (const CloudProvider* provider = CloudProvider::forType(cloudType)) {
        fields.addQueryItem("client_id", provider->clientId());
        fields.addQueryItem("client_secret", provider->clientSecret());
        url = QUrl(provider->tokenUrl());
    }
    fields.addQueryItem("refresh_token", refreshToken);

    QJsonObject response;
    int result = 2;
    if (url.isEmpty())
        splog_d(QString("update_token_from_google: no token address for cloud type %1.").arg(cloudType));
    else
        result = WNetServer::shareInstance()->postForm(url, fields, response);

    if (result == 200 && response.contains("access_token")) {
        const QString access = response.value("access_token").toString();
        const QString newRefresh = response.value("refresh_token").toString();
        const QString refresh = newRefresh.isEmpty() ? refreshToken : newRefresh;
        const int lifetime = AccountStore::jsonInteger(response.value("expires_in"));
        const QDateTime now = QDateTime::currentDateTime();
        const bool stored = update_local_auth_token(account, access, refresh, lifetime, now);
        if (refreshed) {
            *refreshed = QJsonObject{{"access_token", access},
                                     {"refresh_token", refresh},
                                     {"expiration", lifetime},
                                     {"created_at", QLocale::c().toString(now, QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
                                     {"stored", stored}};
        }
        splog_d("update_token_from_google: success.");
        return true;
    }

    if (result == 200)
        splog_d("update_token_from_google :Error: No access token in the response.");
    else if (result == 1)
        updateAccount(account, "created_at", QDateTime::currentDateTime().addDays(-1));

    emit onAuthorizedError(result, action, account);
    splog_d(QString("update_token_from_google :Error:%1").arg(response.value("error").toString()));
    return false;
}

void WCloudServer::endRefresh(const QString& key)
{
    m_refreshing.remove(key);
    // Full passes that waited for this renewal start from the event loop.
    if (!m_pendingFullPasses.isEmpty())
        QTimer::singleShot(0, this, [this] { startQueuedContactPass(); });
}

bool WCloudServer::get_token_from_remote_db(QString userId, QJsonObject& out)
{
    // The relay's lookup key: whoever holds it can fetch the tokens.
    splog_d(QString("get_token_from_remote_db:%1").arg(maskedToken(userId)));

    QUrl url(kCloudTokenUrl);
    QUrlQuery query;
    query.addQueryItem("user_id", userId);
    url.setQuery(query);

    QJsonObject response;
    const int status = WNetServer::shareInstance()->http_get_object(url, response);
    if (status != 200)
        return false;
    if (AccountStore::jsonInteger(response.value("code")) != 200) {
        splog_d(QString("code:%1,msg:%2")
                    .arg(response.value("code").toVariant().toString(), response.value("msg").toString()));
        return false;
    }

    for (const char* key :
         {"access_token", "refresh_token", "created_at", "account", "picture", "name", "family_name", "given_name"})
        out.insert(key, response.value(key).toString());
    out.insert("expiration", AccountStore::jsonInteger(response.value("expiration")));
    out.insert("cloud_id", AccountStore::jsonInteger(response.value("cloud_id")));
    splog_d(QString("get_token_from_remote_db::account:%1,name:%2,access_token:%3,refresh_token:%4,created_at:%5,"
                    "cloud_id:%6")
                .arg(out.value("account").toString(), out.value("name").toString(),
                     maskedToken(out.value("access_token").toString()),
                     maskedToken(out.value("refresh_token").toString()), out.value("created_at").toString())
                .arg(out.value("cloud_id").toInt()));
    return true;
}
