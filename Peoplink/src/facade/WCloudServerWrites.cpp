// Contact writes, favourites and labels. Local rows change only after the
// cloud has answered (Microsoft labels and favourites are local only).
#include "WCloudServer.h"

#include "CloudConstants.h"
#include "CloudProvider.h"
#include "Database.h"
#include "JsonGuard.h"
#include "SqlTransaction.h"
#include "TLogger.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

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

// "1,2,3" as a JSON array text for json_each; false when any piece is not a
// decimal integer (the whole call is refused then) or nothing is listed.
bool idsToJson(const QString& ids, QString* json)
{
    static const QRegularExpression integer(QStringLiteral("^[0-9]{1,18}$"));
    QJsonArray array;
    for (const QString& piece : ids.split(',', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!integer.match(trimmed).hasMatch())
            return false;
        array.append(trimmed.toLongLong());
    }
    if (array.isEmpty())
        return false;
    *json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    return true;
}

} // namespace

// ---- contact writes ----------------------------------------------------

void WCloudServer::stripEmptyJsonMembers(QJsonObject& object, bool alsoEmptyStrings)
{
    CloudContactBuilder::stripEmptyMembers(object, alsoEmptyStrings);
}

QList<QPair<int, QString>> WCloudServer::cloudIdsForContacts(const QString& ids, int accountId)
{
    QList<QPair<int, QString>> pairs;
    QString json;
    if (!idsToJson(ids, &json)) {
        splog_d(QString("cloudIdsForContacts: the ids are not a list of integers:%1").arg(ids.left(200)));
        return pairs;
    }
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT id, cloud_id FROM Contact WHERE id IN (SELECT value FROM json_each(?)) "
              "AND (? < 0 OR account_id = ?)");
    q.addBindValue(json);
    q.addBindValue(accountId);
    q.addBindValue(accountId);
    if (!q.exec()) {
        splog_d(QString("Failed to fetch contact IDs:%1").arg(q.lastError().text()));
        return pairs;
    }
    while (q.next())
        pairs.append({q.value(0).toInt(), q.value(1).isNull() ? QString() : q.value(1).toString()});
    return pairs;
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
    int accountId = 0;
    QString etag, cloudId;
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT * FROM Contact WHERE id = :id");
        q.bindValue(":id", contact_id);
        if (!q.exec()) {
            splog_d(QString("Error querying account token info:: %1").arg(q.lastError().text()));
            return false;
        }
        if (!q.next()) {
            splog_d(QString("No Contact id::%1").arg(contact_id));
            return false;
        }
        accountId = q.value("account_id").toInt();
        etag = q.value("etag").toString();
        cloudId = q.value("cloud_id").toString();
    }
    if (cloudId.isEmpty()) {
        splog_d(QString("update_contact: contact %1 has no cloud id").arg(contact_id));
        return false;
    }
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(accountId, account, token, ACTION_UPDATE_CONTACT))
        return false;
    const int cloudType = token.value("cloud_id").toInt();
    const QJsonObject params{{"accountId", accountId}, {"cloudType", cloudType}, {"cloudId", cloudId}, {"etag", etag}};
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
    if (!idsToJson(ids, &json)) {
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
    if (!idsToJson(ids, &json))
        return false;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("UPDATE Contact SET is_favorites = ? WHERE account_id = ? AND id IN (SELECT value FROM json_each(?))");
    q.addBindValue(isAddAction(flag) ? 1 : 0);
    q.addBindValue(accountId);
    q.addBindValue(json);
    if (!q.exec()) {
        splog_d(QString("manage_favorites action error! : update not exist ids:%1, error:%2")
                    .arg(ids, q.lastError().text()));
        return false;
    }
    return true;
}

bool WCloudServer::update_local_contact_label(const QString& action, const QString& ids, const QString& label,
                                              int accountId)
{
    QString json;
    if (!idsToJson(ids, &json))
        return false;
    QSqlDatabase db = QSqlDatabase::database();
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("update_local_contact_label: no transaction:%1").arg(tx.error()));
        return false;
    }
    bool ok = true;
    {
        QSqlQuery del(db);
        del.prepare("DELETE FROM Labels WHERE label_name = ? AND contact_id IN "
                    "(SELECT id FROM Contact WHERE account_id = ? AND id IN (SELECT value FROM json_each(?)))");
        del.addBindValue(label);
        del.addBindValue(accountId);
        del.addBindValue(json);
        if (!del.exec()) {
            splog_d(QString("update_local_contact_label: %1").arg(del.lastError().text()));
            ok = false;
        }
    }
    if (ok && isAddAction(action) && !label.trimmed().isEmpty()) {
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO Labels (contact_id, label_name) SELECT id, ? FROM Contact "
                       "WHERE account_id = ? AND id IN (SELECT value FROM json_each(?))");
        insert.addBindValue(label);
        insert.addBindValue(accountId);
        insert.addBindValue(json);
        if (!insert.exec()) {
            splog_d(QString("Failed to insert label:%1").arg(insert.lastError().text()));
            ok = false;
        }
    }
    return ok && tx.commit();
}

bool WCloudServer::manage_outlook_categories(int account_id, QString action, QString ids, QString group_id)
{
    // Labels and favourites of a Microsoft account live only here.
    const bool ok = isFavoritesGroup(group_id) ? update_local_favorites(action, ids, account_id)
                                               : update_local_contact_label(action, ids, group_id, account_id);
    emit onManageFavoritesComplated(account_id, action, group_id, ok ? 0 : 1,
                                    ok ? QString() : QStringLiteral("The local change could not be saved."));
    return true;
}

bool WCloudServer::manage_google_favorites(int account_id, QString action, QString ids, QString group_id)
{
    QString json;
    if (!idsToJson(ids, &json))
        return false;
    const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
    QStringList cloudIds;
    {
        QSqlQuery q(QSqlDatabase::database());
        q.prepare("SELECT cloud_id FROM Contact WHERE account_id = ? AND id IN (SELECT value FROM json_each(?)) "
                  "AND cloud_id IS NOT NULL AND cloud_id <> ''");
        q.addBindValue(account_id);
        q.addBindValue(json);
        if (!q.exec()) {
            splog_d(QString("Failed to fetch contact IDs:%1").arg(q.lastError().text()));
            return false;
        }
        while (q.next()) {
            const QString cloudId = q.value(0).toString().trimmed();
            if (provider->pathId(cloudId).isEmpty())
                splog_d(QString("manage_favorites: not a contact resource name:%1").arg(cloudId.left(80)));
            else
                cloudIds << cloudId;
        }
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
        m_networkManager = new QNetworkAccessManager(this);

    const CloudProvider::Request request = provider->membersModifyRequest(groupPath, cloudIds, isAddAction(action));
    const int accountId = token.value("id").toInt();
    QNetworkReply* reply =
        m_networkManager->post(UploadContact::buildRequest(token.value("access_token").toString(), request.url,
                                                           m_timing.writes.transferTimeout),
                               QJsonDocument(request.body).toJson(QJsonDocument::Compact));
    UploadContact::capAnswerSize(reply);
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
    emit onManageFavoritesComplated(accountId, action, api_group_id, ok ? 0 : 1,
                                    ok ? QString() : QStringLiteral("The local change could not be saved."));
}

// ---- labels ------------------------------------------------------------------

bool WCloudServer::delTagRecord(const QString& api_group_id, QSqlDatabase db)
{
    SqlTransaction tx(db);
    if (!tx.isOpen()) {
        splog_d(QString("delTagRecord action Error!:delete not exist api_group_id:%1,error:%2")
                    .arg(api_group_id, tx.error()));
        return false;
    }
    if (!ContactParser::deleteLabelRecords(api_group_id, 0, db))
        return false;
    if (!tx.commit()) {
        splog_d(QString("delTagRecord action Error!:delete not exist api_group_id:%1,error:%2")
                    .arg(api_group_id, tx.error()));
        return false;
    }
    splog_d(QString("delTagRecord action Success! :delete api_group_id=:%1").arg(api_group_id));
    return true;
}

bool WCloudServer::manage_groups(QString account_email, QString action, QString label, QString api_group_id)
{
    QJsonObject info;
    if (!get_token_from_local_db(-1, info, account_email))
        return false;
    const CloudProvider* provider = CloudProvider::forType(info.value("cloud_id").toInt());
    const int accountId = info.value("id").toInt();
    const QString verb = action.toLower();
    QSqlDatabase db = QSqlDatabase::database();

    // A label named by id must be one of this account's.
    auto ownGroup = [&]() {
        return m_contactParser.querySingleValue("Groups", "account_id", "api_group_id", api_group_id, db).toInt()
               == accountId;
    };

    if (!provider)
        return false;
    if (provider->keepsLabelsInCloud()) {
        QString etag;
        if (verb == QLatin1String("update")) {
            if (ownGroup())
                etag = m_contactParser.querySingleValue("Groups", "etag", "api_group_id", api_group_id, db).toString();
            if (etag.isEmpty()) {
                splog_d(QString("manage_groups action error! :update not exist api_group_id=:%1").arg(api_group_id));
                return false;
            }
        } else if (verb == QLatin1String("delete") && !ownGroup()) {
            // A 404 would otherwise remove another account's label here.
            splog_d(QString("manage_groups: the account has no label %1").arg(api_group_id.left(80)));
            return false;
        }
        return manage_google_label(account_email, action, label, api_group_id, etag);
    }

    int errCode = 0;
    if (verb == QLatin1String("create")) {
        if (m_contactParser.addGroupRecord(label, accountId, db).isEmpty())
            errCode = 1;
    } else if (verb == QLatin1String("delete")) {
        // The label's memberships go with it, as for Google labels.
        if (!ownGroup() || !delTagRecord(api_group_id, db)) {
            splog_d(QString("manage_groups action error! :delete not exist api_group_id:%1,error:%2")
                        .arg(api_group_id, db.lastError().text()));
            errCode = 1;
        }
    } else if (verb == QLatin1String("update")) {
        QSqlQuery q(db);
        q.prepare("UPDATE Groups SET name = :name WHERE  api_group_id = :api_group_id AND account_id = :account_id");
        q.bindValue(":name", label);
        q.bindValue(":api_group_id", api_group_id);
        q.bindValue(":account_id", accountId);
        if (!q.exec() || q.numRowsAffected() < 1) {
            splog_d(QString("manage_groups action error! :update not exist api_group_id:%1,error:%2")
                        .arg(api_group_id, q.lastError().text()));
            errCode = 1;
        }
    } else {
        splog_d(QString("manage_groups: unsupported action:%1").arg(action.left(40)));
        return false;
    }
    emit onManageLabelComplated(accountId, action, errCode, QString());
    return true;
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
    const int accountId = token.value("id").toInt();
    const QString accessToken = token.value("access_token").toString();
    if (!m_networkManager)
        m_networkManager = new QNetworkAccessManager(this);

    const CloudProvider::Request call = provider->labelRequest(verb, groupPath, label, etag);
    const QNetworkRequest request =
        UploadContact::buildRequest(accessToken, call.url, m_timing.writes.transferTimeout);
    const QByteArray body = QJsonDocument(call.body).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = verb == QLatin1String("create")   ? m_networkManager->post(request, body)
                           : verb == QLatin1String("update") ? m_networkManager->put(request, body)
                                                             : m_networkManager->sendCustomRequest(request, "DELETE");
    UploadContact::capAnswerSize(reply);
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
    const QString verb = action.toLower();
    QSqlDatabase db = QSqlDatabase::database();
    if (reply->error() != QNetworkReply::NoError) {
        QString message;
        const int status = logReplyError(reply, message);
        if (status == 404 && verb == QLatin1String("delete")) {
            // Gone from the cloud already.
            const bool ok = delTagRecord(api_group_id, db);
            emit onManageLabelComplated(accountId, action, ok ? 0 : 1,
                                        ok ? QString() : QStringLiteral("The local change could not be saved."));
            return;
        }
        emit onManageLabelComplated(accountId, action, reply->error(), message);
        return;
    }

    bool ok = true;
    QString message;
    const QByteArray body = UploadContact::readCappedAnswer(reply);
    if (!UploadContact::isServiceAnswer(body)) {
        emit onManageLabelComplated(accountId, action, 1, QString::fromLatin1(UploadContact::kNotServiceAnswer));
        return;
    }
    if (verb == QLatin1String("delete")) {
        ok = delTagRecord(api_group_id, db);
    } else {
        const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
        QString labelId;
        const QJsonObject group = provider->labelFromAnswer(JsonGuard::parse(body).object(), &labelId);
        splog_debug(QString("manage_google_label: resourceName %1").arg(labelId));
        if (labelId.isEmpty()) {
            ok = false;
            message = QStringLiteral("The service's answer carries no label id.");
        } else if (!group.isEmpty()) {
            ok = m_contactParser.saveGoogleGroup(accountId, provider->type(), group, db) >= 0;
        }
    }
    if (!ok && message.isEmpty())
        message = QStringLiteral("The local change could not be saved.");
    emit onManageLabelComplated(accountId, action, ok ? 0 : 1, message);
}
