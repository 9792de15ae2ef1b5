// Accounts, provider classification and access tokens.
#include "AccountStore.h"
#include "CloudConstants.h"
#include "EmailProvider.h"
#include "TLogger.h"
#include "TokenRenewal.h"
#include "WCloudServer.h"
#include "WNetServer.h"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QLocale>

namespace {

// Only builds the path: writableLocation() does not create the folder, so it may not exist yet
// when remove_local_account hands it on.
QString photoCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cache");
}

// An empty token stays empty in the log and a non-empty one becomes "***", so a log line still
// tells a token that was absent from one that was received.
QString maskedToken(const QString& token)
{
    return token.isEmpty() ? QString() : QStringLiteral("***");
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

    // The result is checked before the time and duplicate tests below, so those compare only
    // results that passed.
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
    // The address key is hashed together with the token, so the same token under another address
    // gives another fingerprint, and m_storedSignIns holds no token in readable form.
    const QByteArray fingerprint = QCryptographicHash::hash(
        (AccountStore::addressKey(incoming.account) + QLatin1Char('\n') + incoming.accessToken).toUtf8(),
        QCryptographicHash::Sha256);

    AccountStore::Row stored;
    // A look-up that fails ends here. An account that simply has no row yet gets past this line
    // and is told by stored.found, which later chooses between insert and update.
    if (!AccountStore::findByAddress(incoming.account, &stored))
        return false;
    // The two tests cover different cases. The row's token catches a result stored in an earlier
    // run, when the set starts empty. The set catches a result delivered again after a renewal has
    // replaced the row's token: stored with token A, renewed to B, then A arrives again and no
    // longer matches the row.
    if (m_storedSignIns.contains(fingerprint) || (stored.found && stored.accessToken == incoming.accessToken)) {
        splog_d(QString("update_account_table(%1): this result was stored already; not stored again")
                    .arg(incoming.account));
        return false;
    }

    // Both branches are negated, so a true condition means that the write failed, whether it was
    // the update of a known account or the insert of a new one.
    if (stored.found ? !update_local_user_info(stored.id, msg) : !AccountStore::insertAccount(incoming))
        return false;
    // Remembered only after the write succeeded; a result whose write failed can then be delivered
    // again and stored.
    m_storedSignIns.insert(fingerprint);
    return true;
}

bool WCloudServer::update_local_user_info(int id, const QJsonObject& msg)
{
    splog_d(QString("update_local_user_info: %1").arg(id));
    const AccountStore::SignInResult r = AccountStore::readSignInResult(msg);
    // Checked here as well, so the row is protected whichever caller passes the message in.
    const QString problem = AccountStore::signInResultProblem(r);
    if (!problem.isEmpty()) {
        splog_d(QString("update_local_user_info: Sign-in result not stored: %1").arg(problem));
        return false;
    }

    return AccountStore::updateSignIn(id, r);
}

bool WCloudServer::updateAccount(const QString& account, const QString& column, const QVariant& value)
{
    return AccountStore::setColumn(account, column, value);
}

bool WCloudServer::remove_local_account(int account_id)
{
    // Filled by the removal itself, because the contact ids are still needed to find the cached
    // photos once the rows are gone.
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
    return AccountStore::tokenInfo(id, account, &out);
}

bool WCloudServer::check_token_isvaild(QJsonObject& info)
{
    splog_d("check_token_isvaild.");
    return AccountStore::tokenStillValid(info);
}

bool WCloudServer::update_local_auth_token(QString account, QString accessToken, QString refreshToken, int expiration,
                                           QDateTime createdAt)
{
    splog_d(QString("update_local_auth_token: %1").arg(account));
    return AccountStore::updateTokens(account, accessToken, refreshToken, expiration, createdAt);
}

bool WCloudServer::check_local_token_and_update(int accountId, QString& account, QJsonObject& out,
                                                ACTION_RETURN action)
{
    // Success comes in three ways: the stored token is still valid, it was renewed and the row is
    // read again, or it was renewed but could not be stored. On failure out is left untouched.
    QJsonObject info;
    if (!get_token_from_local_db(accountId, info, account))
        return false;
    // Set before any renewal, so a caller that selected the row by id has its address even when
    // the renewal then fails.
    account = info.value("account").toString();

    if (check_token_isvaild(info)) {
        out = info;
        return true;
    }

    QString email = account;
    QString refreshToken = info.value("refresh_token").toString();
    QJsonObject refreshed;
    // Also false when a renewal of this account is already running; in that case onAuthorizedError
    // is not emitted.
    if (!update_token_from_cloud(email, info.value("cloud_id").toInt(), refreshToken, action, &refreshed))
        return false;

    if (!refreshed.value("stored").toBool()) {
        // The row still holds the old token: hand on the new one all the same.
        for (const char* key : {"access_token", "refresh_token", "expiration", "created_at"})
            info.insert(key, refreshed.value(key));
        out = info;
        return true;
    }
    // Read again by id, with no address given, so that out carries what the row now holds rather
    // than the values read before the renewal.
    QJsonObject reread;
    if (!get_token_from_local_db(info.value("id").toInt(), reread))
        return false;
    out = reread;
    return true;
}

bool WCloudServer::update_token_from_cloud(QString& account, int cloudType, QString& refreshToken, int action,
                                           QJsonObject* refreshed)
{
    // True means that the service issued new tokens, not that they reached the database; only
    // "stored" in refreshed tells that. The caller's account and refreshToken are not changed.
    splog_d(QString("update_token_from_google:%1").arg(account));

    // The wait below runs other events, so another operation of the same
    // account can arrive here; it must not spend the refresh token twice.
    const QString refreshKey = AccountStore::addressKey(account);
    if (m_refreshing.contains(refreshKey)) {
        splog_d(QString("update_token_from_google: a refresh for %1 is already running.").arg(account));
        return false;
    }
    m_refreshing.insert(refreshKey);
    // Frees the key on every return below. It is declared after the check above, so a call turned
    // away there does not release the key of the renewal still running. Its destructor runs after
    // the new tokens were written, so a waiting pass starts only then.
    struct Release
    {
        WCloudServer* server;
        QString key;
        ~Release() { server->endRefresh(key); }
    } release{this, refreshKey};

    // When no row is found, the renewal is given 0 as the account id.
    AccountStore::Row owner;
    AccountStore::findByAddress(account, &owner);
    const TokenRenewal::Result renewal =
        TokenRenewal::renew(cloudType, refreshToken, m_timing.writes.retry, owner.found ? owner.id : 0);
    if (renewal.renewed) {
        // One time stamp serves both the row and refreshed, so a caller gets the same creation
        // time whether or not the write succeeded.
        const QDateTime now = QDateTime::currentDateTime();
        const bool stored =
            update_local_auth_token(account, renewal.accessToken, renewal.refreshToken, renewal.lifetime, now);
        if (refreshed) {
            *refreshed = QJsonObject{{"access_token", renewal.accessToken},
                                     {"refresh_token", renewal.refreshToken},
                                     {"expiration", renewal.lifetime},
                                     {"created_at", QLocale::c().toString(now, QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
                                     {"stored", stored}};
        }
        splog_d("update_token_from_google: success.");
        return true;
    }
    // A refused refresh token: the account's token checks offer a new sign-in.
    if (renewal.code == 1)
        updateAccount(account, "created_at", QDateTime::currentDateTime().addDays(-1));
    // Emitted while the key is still held: a directly connected slot that asks for another renewal
    // of this account is turned away. For a refused token the row's created_at has already been
    // set back a day.
    emit onAuthorizedError(renewal.code, action, account);
    splog_d(QString("update_token_from_google :Error:%1").arg(renewal.error));
    return false;
}

void WCloudServer::endRefresh(const QString& key)
{
    // Removed before the queued pass is scheduled, so that pass no longer finds this account
    // marked as renewing.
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
    // Two checks must pass before out is touched: the HTTP status, and the "code" inside the
    // answer, which can report a failure although the status is 200.
    const int status = WNetServer::shareInstance()->http_get_object(url, response);
    if (status != 200)
        return false;
    if (AccountStore::jsonInteger(response.value("code")) != 200) {
        splog_d(QString("code:%1,msg:%2")
                    .arg(response.value("code").toVariant().toString(), response.value("msg").toString()));
        return false;
    }

    // A field that is missing or is not text becomes an empty string, so all of these keys exist
    // in out after a success.
    for (const char* key :
         {"access_token", "refresh_token", "created_at", "account", "picture", "name", "family_name", "given_name"})
        out.insert(key, response.value(key).toString());
    // Stored as integers because readers use toInt(), which gives 0 for a JSON value that holds
    // text.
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
