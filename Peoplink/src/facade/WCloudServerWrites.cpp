// Contact writes, favourites and labels. Local rows change only after the
// cloud has answered (Microsoft labels and favourites are local only).
#include "WCloudServer.h"

#include "CloudConstants.h"
#include "CloudContactBuilder.h"
#include "CloudProvider.h"
#include "ContactIds.h"
#include "ContactParser.h"
#include "ContactStore.h"
#include "Database.h"
#include "DeleteContact.h"
#include "JsonGuard.h"
#include "LabelStore.h"
#include "ServiceReply.h"
#include "TLogger.h"
#include "UploadContact.h"

#include <QJsonDocument>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QSqlError>

namespace {

// The favourites' label as the program names it, for every account.
const QString kStarred = QStringLiteral("contactGroups/starred");

bool isFavoritesGroup(const QString& group)
{
    return group.trimmed().isEmpty() || group == kStarred;
}

// The one reading of a favourites or label action word, for the cloud and
// the local rows alike: "add" in any letter case adds, anything else removes.
bool isAddAction(const QString& action)
{
    return action.compare(QLatin1String("add"), Qt::CaseInsensitive) == 0;
}

const QString kNotSaved = QStringLiteral("The local change could not be saved.");

// Sends a JSON call of a label or favourites operation with the account's token.
QNetworkReply* sendCall(NetworkAccess* network, const QByteArray& verb, const QString& token,
                        const CloudProvider::Request& call, std::chrono::milliseconds timeout)
{
    const QNetworkRequest request = UploadContact::buildRequest(token, call.url, timeout);
    const QByteArray body = QJsonDocument(call.body).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = verb == "POST"  ? network->post(request, body)
                           : verb == "PUT" ? network->put(request, body)
                                           : network->sendCustomRequest(request, verb);
    UploadContact::capAnswerSize(reply);
    return reply;
}

// A label of a service that keeps labels only here: created, renamed or
// removed (with its memberships); 0, 1 when the change failed, -1 for an
// action no label has.
int manageLocalLabel(ContactParser& store, const QString& verb, int accountId, const QString& label,
                     const QString& apiGroupId, bool ownLabel)
{
    QSqlDatabase db = QSqlDatabase::database();
    if (verb == QLatin1String("create"))
        return store.addGroupRecord(label, accountId, db).isEmpty() ? 1 : 0;
    if (verb == QLatin1String("update"))
        return LabelStore::rename(apiGroupId, accountId, label) ? 0 : 1;
    if (verb != QLatin1String("delete"))
        return -1;
    // The label's memberships go with it, as for labels kept in the cloud.
    if (ownLabel && LabelStore::removeLabel(apiGroupId, db))
        return 0;
    splog_d(QString("manage_groups action error! :delete not exist api_group_id:%1,error:%2")
                .arg(apiGroupId, db.lastError().text()));
    return 1;
}

} // namespace

// ---- contact writes ----------------------------------------------------

void WCloudServer::stripEmptyJsonMembers(QJsonObject& object, bool alsoEmptyStrings)
{
    CloudContactBuilder::stripEmptyMembers(object, alsoEmptyStrings);
}

QList<QPair<int, QString>> WCloudServer::cloudIdsForContacts(const QString& ids, int accountId)
{
    return ContactStore::cloudIds(ids, accountId);
}

bool WCloudServer::add_contact(int account_id, QString jsonString)
{
    QJsonObject contact = stringToJson(jsonString);
    if (contact.isEmpty())
        return false;
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, account, token, ACTION_SYNC_DATA))
        return false;
    const int cloudType = token.value("cloud_id").toInt();
    const QJsonObject params{{"accountId", account_id}, {"cloudType", cloudType}, {"cloudId", ""}, {"etag", ""}};
    stripEmptyJsonMembers(contact, false);
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    QJsonObject body = provider ? provider->contactBody(contact) : QJsonObject();
    stripEmptyJsonMembers(body, false);
    return m_uploadContact.createCloudContact("ADD", token.value("access_token").toString(), body, params);
}

bool WCloudServer::update_contact(int contact_id, QString jsonString)
{
    const QJsonObject sent = stringToJson(jsonString);
    if (sent.isEmpty())
        return false;
    ContactStore::Row row;
    if (!ContactStore::find(contact_id, &row))
        return false;
    const int accountId = row.accountId;
    const QString cloudId = row.cloudId;
    if (cloudId.isEmpty()) {
        splog_d(QString("update_contact: contact %1 has no cloud id").arg(contact_id));
        return false;
    }
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(accountId, account, token, ACTION_UPDATE_CONTACT))
        return false;
    const int cloudType = token.value("cloud_id").toInt();
    const QJsonObject params{
        {"accountId", accountId}, {"cloudType", cloudType}, {"cloudId", cloudId}, {"etag", row.etag}};
    QJsonObject contact = sent;
    stripEmptyJsonMembers(contact, false);
    // Only what the caller sent is changed: a member it left out keeps its cloud value.
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    const QJsonObject body = provider ? provider->updateBody(contact, sent) : QJsonObject();
    return m_uploadContact.updateCloudContact("UPDATE", token.value("access_token").toString(), body, params);
}

bool WCloudServer::del_contact(int accountId, QString ids)
{
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(accountId, account, token, ACTION_DELETE_CONTACTS))
        return false;
    const QList<QPair<int, QString>> pairs = cloudIdsForContacts(ids, accountId);
    if (pairs.isEmpty())
        return false;
    const int cloudType = token.value("cloud_id").toInt();
    const QJsonObject params{{"accountId", accountId}, {"cloudType", cloudType}, {"cloudId", ""}, {"etag", ""}};
    return m_deleteContact.deleteContacts("DELETED", token.value("access_token").toString(), pairs, params);
}

// ---- favourites ------------------------------------------------------------

bool WCloudServer::manage_favorites(int account_id, QString action, QString ids, QString group_id)
{
    QJsonObject info;
    if (!get_token_from_local_db(account_id, info))
        return false;
    QString json;
    if (!ContactIds::toJson(ids, &json)) {
        splog_d(QString("manage_favorites: the ids are not a list of integers:%1").arg(ids.left(200)));
        return false;
    }
    const CloudProvider* provider = CloudProvider::forType(info.value("cloud_id").toInt());
    if (!provider)
        return false;
    return provider->keepsLabelsInCloud() ? manage_google_favorites(account_id, action, ids, group_id)
                                          : manage_outlook_categories(account_id, action, ids, group_id);
}

bool WCloudServer::update_local_favorites(const QString& flag, const QString& ids, int accountId)
{
    QString json;
    return ContactIds::toJson(ids, &json) && LabelStore::setFavourites(json, accountId, isAddAction(flag));
}

bool WCloudServer::update_local_contact_label(const QString& action, const QString& ids, const QString& label,
                                              int accountId)
{
    QString json;
    return ContactIds::toJson(ids, &json) && LabelStore::setMembership(json, label, accountId, isAddAction(action));
}

bool WCloudServer::manage_outlook_categories(int account_id, QString action, QString ids, QString group_id)
{
    // Labels and favourites of a Microsoft account live only here.
    const bool ok = isFavoritesGroup(group_id) ? update_local_favorites(action, ids, account_id)
                                               : update_local_contact_label(action, ids, group_id, account_id);
    emit onManageFavoritesComplated(account_id, action, group_id, ok ? 0 : 1, ok ? QString() : kNotSaved);
    return true;
}

bool WCloudServer::manage_google_favorites(int account_id, QString action, QString ids, QString group_id)
{
    QString json;
    QStringList stored;
    if (!ContactIds::toJson(ids, &json) || !ContactStore::accountCloudIds(json, account_id, &stored))
        return false;
    const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
    QStringList cloudIds;
    for (const QString& cloudId : qAsConst(stored)) {
        if (provider->pathId(cloudId).isEmpty())
            splog_d(QString("manage_favorites: not a contact resource name:%1").arg(cloudId.left(80)));
        else
            cloudIds << cloudId;
    }
    const QString group = group_id.trimmed().isEmpty() ? provider->favouritesLabel() : group_id.trimmed();
    if (cloudIds.isEmpty()) {
        splog_d("No matching contacts found for the given cloud IDs.");
        emit onManageFavoritesComplated(account_id, action, group, 1,
                                        QStringLiteral("No matching contacts found for the given cloud IDs."));
        return true;
    }
    const QString groupPath = provider->labelPath(group);
    if (groupPath.isEmpty() || !provider->isConfigured()) {
        splog_d(QString("manage_favorites: not a contact group:%1").arg(group.left(80)));
        return false;
    }
    QString email;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, email, token, ACTION_MANAGE_FAVORITE))
        return false;
    if (!m_networkManager)
        m_networkManager = new NetworkAccess(this);
    QNetworkReply* reply = sendCall(m_networkManager, "POST", token.value("access_token").toString(),
                                    provider->membersModifyRequest(groupPath, cloudIds, isAddAction(action)),
                                    m_timing.writes.transferTimeout);
    const int accountId = token.value("id").toInt();
    connect(reply, &QNetworkReply::finished, this,
            [this, action, ids, accountId, group]() { on_manage_favorites(action, ids, accountId, group); });
    return true;
}

void WCloudServer::on_manage_favorites(const QString& action, const QString& ids, int accountId,
                                       const QString& api_group_id)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        // The local flag and labels were not touched: nothing to undo.
        QString message;
        logReplyError(reply, message);
        emit onManageFavoritesComplated(accountId, action, api_group_id, reply->error(), message);
        return;
    }
    if (!UploadContact::isServiceAnswer(UploadContact::readCappedAnswer(reply))) {
        emit onManageFavoritesComplated(accountId, action, api_group_id, 1,
                                        QString::fromLatin1(UploadContact::kNotServiceAnswer));
        return;
    }
    const bool ok = isFavoritesGroup(api_group_id) ? update_local_favorites(action, ids, accountId)
                                                   : update_local_contact_label(action, ids, api_group_id, accountId);
    emit onManageFavoritesComplated(accountId, action, api_group_id, ok ? 0 : 1, ok ? QString() : kNotSaved);
}

// ---- labels ------------------------------------------------------------------

bool WCloudServer::delTagRecord(const QString& api_group_id, QSqlDatabase db)
{
    return LabelStore::removeLabel(api_group_id, db);
}

bool WCloudServer::manage_groups(QString account_email, QString action, QString label, QString api_group_id)
{
    QJsonObject info;
    if (!get_token_from_local_db(-1, info, account_email))
        return false;
    const CloudProvider* provider = CloudProvider::forType(info.value("cloud_id").toInt());
    if (!provider)
        return false;
    const int accountId = info.value("id").toInt();
    const QString verb = action.toLower();
    // A label named by id must be one of this account's.
    auto ownLabel = [&]() { return LabelStore::accountOf(api_group_id) == accountId; };

    if (!provider->keepsLabelsInCloud()) {
        const int errCode = manageLocalLabel(m_contactParser, verb, accountId, label, api_group_id,
                                             verb == QLatin1String("delete") && ownLabel());
        if (errCode < 0) {
            splog_d(QString("manage_groups: unsupported action:%1").arg(action.left(40)));
            return false;
        }
        emit onManageLabelComplated(accountId, action, errCode, QString());
        return true;
    }
    QString etag;
    if (verb == QLatin1String("update")) {
        if (ownLabel())
            etag = LabelStore::etagOf(api_group_id);
        if (etag.isEmpty()) {
            splog_d(QString("manage_groups action error! :update not exist api_group_id=:%1").arg(api_group_id));
            return false;
        }
    } else if (verb == QLatin1String("delete") && !ownLabel()) {
        // A 404 would otherwise remove another account's label here.
        splog_d(QString("manage_groups: the account has no label %1").arg(api_group_id.left(80)));
        return false;
    }
    return manage_google_label(account_email, action, label, api_group_id, etag);
}

bool WCloudServer::manage_google_label(QString& account_email, const QString& action, QString& label,
                                       QString& api_group_id, QString& etag)
{
    const QString verb = action.toLower();
    if (verb != QLatin1String("create") && verb != QLatin1String("update") && verb != QLatin1String("delete")) {
        splog_d(QString("Unsupported action for Google:%1").arg(action));
        return false;
    }
    const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
    const QString groupPath = verb == QLatin1String("create") ? QString() : provider->labelPath(api_group_id);
    if ((verb != QLatin1String("create") && groupPath.isEmpty()) || !provider->isConfigured()) {
        splog_d(QString("manage_google_label: not a contact group:%1").arg(api_group_id.left(80)));
        return false;
    }
    QJsonObject token;
    if (!check_local_token_and_update(-1, account_email, token, ACTION_MANAGE_LABEL))
        return false;
    if (!m_networkManager)
        m_networkManager = new NetworkAccess(this);
    const QByteArray method = verb == QLatin1String("create") ? "POST" : verb == QLatin1String("update") ? "PUT" : "DELETE";
    QNetworkReply* reply = sendCall(m_networkManager, method, token.value("access_token").toString(),
                                    provider->labelRequest(verb, groupPath, label, etag),
                                    m_timing.writes.transferTimeout);
    const int accountId = token.value("id").toInt();
    const QString groupId = api_group_id;
    connect(reply, &QNetworkReply::finished, this,
            [this, action, groupId, accountId]() { on_manage_label(action, groupId, accountId); });
    return true;
}

void WCloudServer::on_manage_label(const QString& action, const QString& api_group_id, int accountId)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const bool removal = action.toLower() == QLatin1String("delete");
    QSqlDatabase db = QSqlDatabase::database();
    if (reply->error() != QNetworkReply::NoError) {
        QString message;
        const int status = logReplyError(reply, message);
        if (status == 404 && removal) {
            // Gone from the cloud already.
            const bool ok = delTagRecord(api_group_id, db);
            emit onManageLabelComplated(accountId, action, ok ? 0 : 1, ok ? QString() : kNotSaved);
            return;
        }
        emit onManageLabelComplated(accountId, action, reply->error(), message);
        return;
    }
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    if (!UploadContact::isServiceAnswer(body)) {
        emit onManageLabelComplated(accountId, action, 1, QString::fromLatin1(UploadContact::kNotServiceAnswer));
        return;
    }
    if (removal) {
        const bool ok = delTagRecord(api_group_id, db);
        emit onManageLabelComplated(accountId, action, ok ? 0 : 1, ok ? QString() : kNotSaved);
        return;
    }
    const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
    QString labelId;
    const QJsonObject label = provider->labelFromAnswer(JsonGuard::parse(body).object(), &labelId);
    splog_debug(QString("manage_google_label: resourceName %1").arg(labelId));
    if (labelId.isEmpty()) {
        emit onManageLabelComplated(accountId, action, 1, QStringLiteral("The service's answer carries no label id."));
        return;
    }
    const bool ok = label.isEmpty() || m_contactParser.saveGoogleGroup(accountId, provider->type(), label, db) >= 0;
    emit onManageLabelComplated(accountId, action, ok ? 0 : 1, ok ? QString() : kNotSaved);
}
