// Duplicate scans, ignore list and merges; routing of the write workers' completions.
#include "WCloudServer.h"

#include "CloudProvider.h"

#include "CloudContactBuilder.h"
#include "ContactIds.h"
#include "ContactStore.h"
#include "Database.h"
#include "DeleteContact.h"
#include "DuplicateQueries.h"
#include "DuplicateService.h"
#include "MergeContact.h"
#include "MergeFeed.h"
#include "SettingsManager.h"
#include "TLogger.h"
#include "UploadContact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPair>

#include <memory>

namespace {

// A group's ids; false (logged under operation) when they are not a list of integers.
bool parseGroup(const QString& ids, QList<qint64>* group, const char* what)
{
    if (ContactIds::parse(ids, group))
        return true;
    splog_d(QString("%1:%2").arg(QLatin1String(what), ids.left(200)));
    return false;
}

// The groups of a merge-all call, a JSON array of id lists; groups that are
// not lists of integers are left out.
QList<QList<qint64>> groupsOf(const QJsonArray& array)
{
    QList<QList<qint64>> groups;
    for (const QJsonValue& v : array) {
        QList<qint64> group;
        if (v.isString()
            && parseGroup(v.toString(), &group,
                          "merge_all_duplicate_contacts: skipped a group that is not a list of integers"))
            groups.append(group);
    }
    return groups;
}

// After a single merge's update: the merged-away contacts are deleted, unless
// the kept one is gone from the cloud. {-1, ""} when their deletion started.
QPair<int, QString> afterMergeUpdate(DeleteContact& deletion, const QString& errMessage, const QJsonObject& params)
{
    const int accountId = params.value("accountId").toInt();
    const QString keptCloudId = params.value("cloudId").toString();
    // A kept contact the cloud no longer had is now in the trash: the others
    // hold the only copy of the group's data, so they stay.
    const QVariant live = ContactStore::liveCount(keptCloudId, accountId);
    if (!keptCloudId.isEmpty() && live.isValid() && live.toInt() == 0) {
        splog_d(QString("merge_duplicate_contacts: the kept contact is gone from the cloud, nothing deleted"));
        return {1, QStringLiteral("The contact to keep no longer exists in the cloud.")};
    }
    const QString delIds = params.value("delIds").toString();
    if (delIds.isEmpty())
        return {1, errMessage};
    if (!deletion.deleteContacts("MERGE_DELETED", params.value("accessToken").toString(),
                                 ContactStore::cloudIds(delIds, accountId), params))
        return {2, QStringLiteral("The merged contacts could not be deleted.")};
    return {-1, QString()};
}

// After a merge-all's updates: the merged-away contacts of the groups the
// cloud updated are deleted, their calls sent from the updates' network
// thread. {-1, ""} when their deletion started.
QPair<int, QString> afterMergeAllUpdate(DeleteContact& deletion, NetworkThread* calls, const QString& errMessage,
                                        const QJsonObject& params)
{
    QStringList ids;
    int finished = 0;
    for (const QJsonValue& v : params.value("success").toArray()) {
        const QString cloudId = v.toString();
        if (cloudId.isEmpty() || MergeFeed::isRunKey(cloudId) || !params.contains(cloudId))
            continue;
        ++finished;
        const QString part = params.value(cloudId).toString();
        if (!part.isEmpty())
            ids << part;
    }
    QJsonObject next = params;
    if (finished < params.value("mergeGroups").toInt())
        next.insert("partial", true);
    if (ids.isEmpty())
        return {1, errMessage};
    if (!deletion.deleteContacts("MERGE_BATCH_DELETED", params.value("accessToken").toString(),
                                 ContactStore::cloudIds(ids.join(','), params.value("accountId").toInt()), next,
                                 calls))
        return {2, QStringLiteral("The merged contacts could not be deleted.")};
    return {-1, QString()};
}

} // namespace

QVariantMap WCloudServer::query_duplicate_summary(int account_id, bool showIgnore)
{
    // A rescan starts from an empty ignore list, for every account.
    if (showIgnore && !m_duplicateService.clearIgnoreList())
        splog_d(QStringLiteral("query_duplicate_summary: clearing the ignore list failed"));
    const QMap<int, int> counts = m_duplicateService.querySummary(
        account_id, m_settings.categoryObject(QStringLiteral("Conflicts")),
        m_settings.categoryObject(QStringLiteral("FullName")));
    QVariantMap summary;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        summary.insert(QString::number(it.key()), it.value());
    return summary;
}

QVariantList WCloudServer::query_duplicate_details(int account_id, int queryType)
{
    QVariantList rows;
    for (const QVariantMap& row : m_duplicateService.queryDetails(account_id, queryType))
        rows.append(row);
    return rows;
}

bool WCloudServer::merge_duplicate_contacts(int account_id, QString ids)
{
    QList<qint64> group;
    if (!parseGroup(ids, &group, "merge_duplicate_contacts: the ids are not a list of integers"))
        return false;
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, account, token, ACTION_MERGE_CONTACTS))
        return false;
    QJsonObject merged;
    if (!m_duplicateService.mergeContacts(account_id, MergeRules::idText(group), merged))
        return false;

    const QString accessToken = token.value("access_token").toString();
    const int cloudType = token.value("cloud_id").toInt();
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    // The others are deleted after the update: what the kept one cannot hold
    // would be lost.
    if (provider && !MergeRules::keptContactHoldsTheGroup(*provider, merged, "merge_duplicate_contacts"))
        return false;
    QJsonObject params{{"accountId", account_id},
                       {"cloudType", cloudType},
                       {"cloudId", merged.value("cloud_id").toString()},
                       {"etag", merged.value("etag").toString()}};
    // Only contacts that were folded in are deleted afterwards: trashed ones
    // and other accounts' contacts stay out.
    params.insert("delIds", MergeRules::mergedAwayIds(group, ContactStore::liveIds(account_id, group),
                                                      merged.value("id").toString()));
    params.insert("accessToken", accessToken);

    stripEmptyJsonMembers(merged, false);
    // Only members the merge filled are written, so a cloud value the local
    // copy does not hold (more web addresses, photos) stays.
    const QJsonObject body = provider ? provider->updateBody(merged, merged) : QJsonObject();
    return m_uploadContact.updateCloudContact("MERGE_UPDATE", accessToken, body, params);
}

bool WCloudServer::merge_all_duplicate_contacts(int account_id, QString ids)
{
    const QJsonDocument doc = QJsonDocument::fromJson(ids.toUtf8());
    if (!doc.isArray()) {
        splog_d(QString("JSON format error:%1").arg(ids));
        return false;
    }
    if (m_mergeContact.isMerging()) {
        splog_d("Currently merging...");
        return false;
    }
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, account, token, ACTION_MERGE_CONTACTS))
        return false;
    const int cloudType = token.value("cloud_id").toInt();
    const QList<QList<qint64>> groups = groupsOf(doc.array());
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider) {
        splog_d(QString("Unsupported cloudType:%1").arg(cloudType));
        return false;
    }

    // The first call goes out as soon as its contacts are merged; the other
    // groups are merged a few at a time while the calls are on their way.
    auto feed = std::make_shared<MergeFeed>(m_duplicateService, account_id, *provider, groups);
    const int batchSize = provider->limits().batchSize;
    QJsonObject params;
    QList<QJsonObject> list;
    while (list.size() < batchSize && !feed->done())
        feed->more(batchSize - list.size(), list, params);
    if (list.isEmpty()) {
        splog_d(QString("merge_all_duplicate_contacts:: post object is empty.ids=%1").arg(ids));
        return false;
    }
    const QString accessToken = token.value("access_token").toString();
    params.insert("accountId", account_id);
    params.insert("cloudType", cloudType);
    params.insert("accessToken", accessToken);
    // Groups asked for, so a run that finishes only some of them says so.
    params.insert("mergeGroups", feed->groupCount());
    // Small steps, so that an answer waits little for the step in progress.
    constexpr int kGroupsPerStep = 20;
    return m_mergeContact.mergeAllContacts("MERGE_BATCH_UPDATE", accessToken, list, params,
                                           [feed](QList<QJsonObject>& more, QJsonObject& members) {
                                               if (feed->done())
                                                   return false;
                                               feed->more(kGroupsPerStep, more, members);
                                               return true;
                                           });
}

bool WCloudServer::ignore_duplicate_contacts(QString ids, int queryType)
{
    return m_duplicateService.ignoreContacts(ids, queryType);
}

void WCloudServer::on_contact_manager_complated(QString action, int errCode, QString errMessage,
                                                const QJsonObject& paramsObject)
{
    splog_d(QString("action=%1;errCode=%2;message=%4").arg(action, QString::number(errCode), errMessage));
    if (action == QLatin1String("DELETED")) {
        emit onDeletedContactComplated(errCode, errMessage);
    } else if (action == QLatin1String("ADD")) {
        emit onCreateContactComplated(errCode, errMessage);
    } else if (action == QLatin1String("UPDATE")) {
        emit onUpdateContactComplated(errCode, errMessage);
    } else if (action == QLatin1String("MERGE_UPDATE")) {
        const QPair<int, QString> end = errCode != 0 ? qMakePair(errCode, errMessage)
                                                     : afterMergeUpdate(m_deleteContact, errMessage, paramsObject);
        if (end.first >= 0)
            emit onMergerContactComplated(end.first, end.second);
    } else if (action == QLatin1String("MERGE_DELETED")) {
        emit onMergerContactComplated(errCode == 1 ? 2 : 0, errMessage);
    } else if (action == QLatin1String("MERGE_BATCH_UPDATE")) {
        const QPair<int, QString> end = errCode != 0 ? qMakePair(errCode, errMessage)
                                                     : afterMergeAllUpdate(m_deleteContact, m_mergeContact.network(), errMessage,
                                                                           paramsObject);
        if (end.first >= 0)
            emit onMergerAllContactComplated(end.first, end.second);
    } else if (action == QLatin1String("MERGE_BATCH_DELETED")) {
        // Groups that were not updated in the cloud count as failed too.
        const bool partial = paramsObject.value("partial").toBool();
        emit onMergerAllContactComplated(errCode == 1 || partial ? 2 : 0,
                                         partial && errMessage.isEmpty()
                                             ? QStringLiteral("Some groups were not merged in the cloud.")
                                             : errMessage);
    }
}
