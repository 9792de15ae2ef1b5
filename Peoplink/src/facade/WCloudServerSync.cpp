// Starting sync passes and routing their completions.
#include "AccountStore.h"
#include "AvatarDownloader.h"
#include "CloudProvider.h"
#include "ContactParser.h"
#include "ContactSyncWorker.h"
#include "TLogger.h"
#include "WCloudServer.h"
#include "WebSocketServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlDatabase>

#include <algorithm>
#include <utility>

namespace {

QJsonObject passParams(const QJsonObject& tokenInfo, const QString& syncToken, const QString& account)
{
    return QJsonObject{{"accountId", tokenInfo.value("id").toInt()},
                       {"accessToken", tokenInfo.value("access_token").toString()},
                       {"cloudType", tokenInfo.value("cloud_id").toInt()},
                       {"pageToken", QString("")},
                       {"syncToken", syncToken},
                       {"account_email", account}};
}

} // namespace

void WCloudServer::get_all_contacts(QString jsonString)
{
    splog_d(QString("get_all_contacts::params: %1")
                .arg(jsonString.isEmpty() ? QString() : signInMessageForLog(jsonString)));
    QJsonObject obj;
    if (!jsonString.isEmpty()) {
        obj = stringToJson(jsonString);
    } else if (!get_token_from_remote_db(g_user_id, obj)) {
        // The relay's user id is a lookup key: it stays out of the log.
        splog_d(QString("Failed to get_token_from_remote_db g_user_id: %1")
                    .arg(g_user_id.isEmpty() ? QString() : QString("***")));
        return;
    }
    startFullPass(obj.value("account").toString());
}

void WCloudServer::startFullPass(QString account)
{
    if (account.isEmpty()) {
        splog_d("get_all_contacts: no account in the params");
        return;
    }

    const bool renewing = m_refreshing.contains(AccountStore::addressKey(account));
    if (!m_syncIdle || renewing) {
        splog_d(QString(renewing ? "The account's token is being renewed; the pass runs after that. account_email:%1"
                                 : "The last operation has not been completed yet. account_email:%1")
                    .arg(account));
        // A new sign-in must still fill its account: its pass runs after this one.
        const bool queued = std::any_of(m_pendingFullPasses.cbegin(), m_pendingFullPasses.cend(),
                                        [&account](const QString& a) { return AccountStore::sameAddress(a, account); });
        if (!queued)
            m_pendingFullPasses.append(account);
        return;
    }

    QJsonObject tokenInfo;
    if (!check_local_token_and_update(-1, account, tokenInfo, ACTION_GET_ALL_CONTACTS))
        return;
    startContactPass(passParams(tokenInfo, QString(""), account));
}

bool WCloudServer::get_modified_contacts(QString account_email, bool all)
{
    Q_UNUSED(all)
    QString account = account_email;
    QJsonObject tokenInfo;
    // The lines before this one name the cause: no row, a refresh already
    // running, or a refresh the service refused (which also asks for a sign-in).
    if (!check_local_token_and_update(-1, account, tokenInfo, ACTION_GET_UPDATE_CONTACTS)) {
        splog_d(QString("get_modified_contacts: no usable token, no pass started. account_email:%1")
                    .arg(account_email));
        return false;
    }
    if (!m_syncIdle) {
        splog_d(QString("The last operation has not been completed yet. account_email:%1").arg(account_email));
        return false;
    }
    startContactPass(passParams(tokenInfo, tokenInfo.value("sync_token").toString(), account_email));
    return true;
}

void WCloudServer::startContactPass(const QJsonObject& params)
{
    // A child of the engine: closed with it, a pass still running is stopped
    // and waited for instead of left running without an owner.
    auto* worker = new ContactSyncWorker(params, 0, this, m_timing.sync);
    worker->setPageCheck(m_pageCheck);
    // An expired sync state is the pass's own business: it starts again as a full pass.
    connect(worker, &ContactSyncWorker::syncCompleted, this, &WCloudServer::on_contact_get_complated);
    connect(worker, &QThread::finished, this, [this, worker] {
        worker->deleteLater();
        m_syncIdle = true;
        startQueuedContactPass();
        if (m_readBack.done && !m_readBack.running && m_syncIdle)
            startReadBack();
    });
    m_syncIdle = false;
    worker->start(QThread::InheritPriority);
}

void WCloudServer::startQueuedContactPass()
{
    // Once one pass runs, or while an account's token is renewed, the
    // accounts queue again in their order.
    const QStringList queued = m_pendingFullPasses;
    m_pendingFullPasses.clear();
    for (const QString& account : queued) {
        splog_d(QString("get_all_contacts::params: queued pass of %1").arg(account));
        startFullPass(account);
    }
}

void WCloudServer::readBackImport(int accountId, std::function<void(bool)> done)
{
    m_readBack = ReadBack{accountId, std::move(done), false};
    if (m_syncIdle)
        startReadBack();
}

void WCloudServer::startReadBack()
{
    QString account;
    QJsonObject tokenInfo;
    if (!check_local_token_and_update(m_readBack.accountId, account, tokenInfo, ACTION_GET_UPDATE_CONTACTS)) {
        splog_d("The import's read-back has no usable token; no pass started.");
        std::exchange(m_readBack, ReadBack()).done(false);
        return;
    }
    m_readBack.running = true;
    startContactPass(passParams(tokenInfo, tokenInfo.value("sync_token").toString(), account));
}

void WCloudServer::on_contact_get_complated(const QJsonObject& paramsObject, int errCode, QString errorMessage)
{
    const int accountId = paramsObject.value("accountId").toInt();
    const bool readBack = m_readBack.running && accountId == m_readBack.accountId;
    const QString accessToken = paramsObject.value("accessToken").toString();
    const int cloudType = paramsObject.value("cloudType").toInt();
    const QString syncToken = paramsObject.value("syncToken").toString();

    // After every contact pass, failed ones included.
    if (m_avatarDownloader)
        m_avatarDownloader->startDownload(accountId, accessToken, cloudType);

    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (provider && provider->hasLabelPass()) {
        QJsonObject groupParams = paramsObject;
        groupParams.insert("pageToken", QString(""));
        // The contact pass's token would be refused by the label listing.
        const QString groupToken = syncToken.isEmpty() ? QString() : AccountStore::groupSyncToken(accountId);
        groupParams.insert("syncToken", groupToken);
        auto* groups = new ContactSyncWorker(groupParams, 1, this, m_timing.sync);
        groups->setPageCheck(m_pageCheck);
        connect(groups, &ContactSyncWorker::syncCompleted, this, &WCloudServer::on_group_get_complated);
        connect(groups, &QThread::finished, groups, &QObject::deleteLater);
        groups->start(QThread::InheritPriority);
    }

    // The read-back of an import ends with the import's own completion.
    if (readBack) {
        std::exchange(m_readBack, ReadBack()).done(errCode == 0);
        return;
    }
    emit onAddACountComplated(accountId, errCode, errorMessage);
}

void WCloudServer::on_group_get_complated(const QJsonObject& paramsObject, int errCode, QString errorMessage)
{
    emit onAddGroupComplated(paramsObject.value("accountId").toInt(), errCode, errorMessage);
}

void WCloudServer::on_syncComplated(QString action, QString ids, int errCode, QString errMessage)
{
    emit onSyncDataComplaged(action, ids, errCode, errMessage);
}

void WCloudServer::on_get_contacts_error(int httpCode, int actionCode, QString account)
{
    // The token checks then find the account's token too old and offer a new sign-in.
    updateAccount(account, "created_at", QDateTime::currentDateTime().addDays(-1));
    emit onAuthorizedError(httpCode, actionCode, account);
}
