// Duplicate scans, ignore list and merges; routing of the write workers' completions.
#include "WCloudServer.h"
#include "CloudProvider.h"

#include "Database.h"
#include "DuplicateQueries.h"
#include "TLogger.h"

#include <QHash>
#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// Members of a merge-all's paramsObject that are not per-group entries.
const QStringList kMergeParamKeys = {"accountId", "cloudType", "accessToken", "success", "cloudId",
                                     "etag",      "delIds",    "mergeGroups", "partial"};

// "12, 15,19" -> {12, 15, 19}; false when any item is not a decimal integer.
bool parseGroupIds(const QString& ids, QList<qint64>* out)
{
    static const QRegularExpression integer(QStringLiteral("^[0-9]{1,18}$"));
    out->clear();
    for (const QString& piece : ids.split(',', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!integer.match(trimmed).hasMatch())
            return false;
        out->append(trimmed.toLongLong());
    }
    return !out->isEmpty();
}

// The ids among `ids` that are live contacts of the account.
QSet<qint64> liveContactIds(int accountId, const QList<qint64>& ids)
{
    QSet<qint64> live;
    QJsonArray array;
    for (qint64 id : ids)
        array.append(id);
    QSqlQuery q(QSqlDatabase::database());
    q.prepare("SELECT id FROM Contact WHERE id IN (SELECT value FROM json_each(?)) AND account_id = ? "
              "AND is_deleted = 0");
    q.addBindValue(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    q.addBindValue(accountId);
    if (!q.exec()) {
        splog_d(QString("liveContactIds: %1").arg(q.lastError().text()));
        return live;
    }
    while (q.next())
        live.insert(q.value(0).toLongLong());
    return live;
}

// The merged-away contacts of a group: its live ids other than the kept one,
// in the group's order, joined with ",".
QString mergedAwayIds(const QList<qint64>& group, const QSet<qint64>& live, const QString& keptId)
{
    QStringList out;
    for (qint64 id : group) {
        const QString text = QString::number(id);
        if (live.contains(id) && text != keptId && !out.contains(text))
            out << text;
    }
    return out.join(',');
}

QString idText(const QList<qint64>& ids)
{
    QStringList out;
    for (qint64 id : ids)
        out << QString::number(id);
    return out.join(',');
}

// Whether the kept contact can carry every value of the group; logs why not.
bool keptContactHoldsTheGroup(const CloudProvider& provider, const QJsonObject& merged, const char* operation)
{
    const QStringList lost = provider.valuesLeftOut(merged);
    if (lost.isEmpty())
        return true;
    splog_d(QString("%1: the group of %2 is not merged: a Microsoft contact holds one home, one business and one "
                    "other address, and these would be lost: %3")
                .arg(QLatin1String(operation), merged.value("id").toString(), lost.join("; ")));
    return false;
}

// Joins groups that share a contact, so each contact is merged once per run.
QList<QList<qint64>> disjointGroups(const QList<QList<qint64>>& groups)
{
    QList<QList<qint64>> joined;
    QHash<qint64, int> owner; // contact id -> index in joined
    for (const QList<qint64>& group : groups) {
        QList<int> touching;
        for (qint64 id : group) {
            const int at = owner.value(id, -1);
            if (at >= 0 && !touching.contains(at))
                touching << at;
        }
        std::sort(touching.begin(), touching.end());
        int target = touching.isEmpty() ? joined.size() : touching.first();
        if (touching.isEmpty())
            joined.append(QList<qint64>());
        for (int i = touching.size() - 1; i >= 1; --i) {
            for (qint64 id : joined.at(touching.at(i))) {
                if (!joined[target].contains(id))
                    joined[target].append(id);
            }
            joined[touching.at(i)].clear();
        }
        for (qint64 id : group) {
            if (!joined[target].contains(id))
                joined[target].append(id);
        }
        for (qint64 id : joined.at(target))
            owner.insert(id, target);
    }
    QList<QList<qint64>> out;
    for (const QList<qint64>& group : joined)
        if (!group.isEmpty())
            out.append(group);
    return out;
}

// Merges each group and turns it into the cloud update of its kept contact,
// appended to list; params gets the group's merged-away ids under the kept
// contact's cloud id. Groups that cannot be merged are left out.
void appendMergeEntries(DuplicateService& service, int accountId, const CloudProvider& provider,
                        const QList<QList<qint64>>& groups,
                        const QSet<qint64>& live, QSet<QString>& usedCloudIds, QList<QJsonObject>& list,
                        QJsonObject& params)
{
    QStringList groupIds;
    for (const QList<qint64>& group : groups)
        groupIds << idText(group);
    const QList<QJsonObject> mergedGroups = service.mergeGroups(accountId, groupIds);
    for (int g = 0; g < groups.size(); ++g) {
        const QList<qint64>& group = groups.at(g);
        const QJsonObject& merged = mergedGroups.at(g);
        if (merged.isEmpty())
            continue;
        if (!keptContactHoldsTheGroup(provider, merged, "merge_all_duplicate_contacts"))
            continue;
        const QString cloudId = merged.value("cloud_id").toString();
        if (cloudId.isEmpty() || kMergeParamKeys.contains(cloudId) || usedCloudIds.contains(cloudId)) {
            splog_d(QString("merge_all_duplicate_contacts: skipped the group of %1: no usable cloud id")
                        .arg(merged.value("id").toString()));
            continue;
        }
        usedCloudIds.insert(cloudId);
        QJsonObject entry = provider.contactBody(merged);
        entry.insert("cloud_id", cloudId);
        entry.insert("etag", merged.value("etag").toString());
        entry.insert("contact_id", merged.value("id").toString());
        params.insert(cloudId, mergedAwayIds(group, live, merged.value("id").toString()));
        list.append(entry);
    }
}

} // namespace

QVariantMap WCloudServer::query_duplicate_summary(int account_id, bool showIgnore)
{
    // A rescan starts from an empty ignore list, for every account.
    if (showIgnore && !execSqlLogged(QString::fromLatin1(DuplicateQueries::kDeleteAllIgnoredSql), {}))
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
    if (!parseGroupIds(ids, &group)) {
        splog_d(QString("merge_duplicate_contacts: the ids are not a list of integers:%1").arg(ids.left(200)));
        return false;
    }
    QString account;
    QJsonObject token;
    if (!check_local_token_and_update(account_id, account, token, ACTION_MERGE_CONTACTS))
        return false;
    QJsonObject merged;
    if (!m_duplicateService.mergeContacts(account_id, idText(group), merged))
        return false;

    const QString accessToken = token.value("access_token").toString();
    const int cloudType = token.value("cloud_id").toInt();
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    // The others are deleted after the update: what the kept one cannot hold
    // would be lost.
    if (provider && !keptContactHoldsTheGroup(*provider, merged, "merge_duplicate_contacts"))
        return false;
    QJsonObject params{{"accountId", account_id},
                       {"cloudType", cloudType},
                       {"cloudId", merged.value("cloud_id").toString()},
                       {"etag", merged.value("etag").toString()}};
    // Only contacts that were folded in are deleted afterwards: trashed ones
    // and other accounts' contacts stay out.
    params.insert("delIds", mergedAwayIds(group, liveContactIds(account_id, group), merged.value("id").toString()));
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
    const CloudProvider* provider = CloudProvider::forType(cloudType);

    QList<QList<qint64>> groups;
    QList<qint64> allIds;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString())
            continue;
        QList<qint64> group;
        if (!parseGroupIds(v.toString(), &group)) {
            splog_d(QString("merge_all_duplicate_contacts: skipped a group that is not a list of integers:%1")
                        .arg(v.toString().left(200)));
            continue;
        }
        groups.append(group);
        allIds.append(group);
    }

    // The first call goes out as soon as its contacts are merged; the other
    // groups are merged a few at a time while the calls are on their way.
    // An account of no known service gets nothing merged: its call is refused.
    if (!provider) {
        splog_d(QString("Unsupported cloudType:%1").arg(cloudType));
        return false;
    }
    const int batchSize = provider->limits().batchSize;
    struct Feed {
        QList<QList<qint64>> groups;
        int next = 0;
        QSet<qint64> live;
        QSet<QString> usedCloudIds;
    };
    auto feed = std::make_shared<Feed>();
    feed->groups = disjointGroups(groups);
    feed->live = liveContactIds(account_id, allIds);
    auto mergeMore = [this, feed, account_id, provider](int count, QList<QJsonObject>& list, QJsonObject& params) {
        const int to = qMin(feed->groups.size(), feed->next + count);
        appendMergeEntries(m_duplicateService, account_id, *provider, feed->groups.mid(feed->next, to - feed->next),
                           feed->live, feed->usedCloudIds, list, params);
        feed->next = to;
    };
    QJsonObject params;
    QList<QJsonObject> list;
    while (list.size() < batchSize && feed->next < feed->groups.size())
        mergeMore(batchSize - list.size(), list, params);
    if (list.isEmpty()) {
        splog_d(QString("merge_all_duplicate_contacts:: post object is empty.ids=%1").arg(ids));
        return false;
    }
    const QString accessToken = token.value("access_token").toString();
    params.insert("accountId", account_id);
    params.insert("cloudType", cloudType);
    params.insert("accessToken", accessToken);
    // Groups asked for, so a run that finishes only some of them says so.
    params.insert("mergeGroups", feed->groups.size());
    // Small steps, so that an answer waits little for the step in progress.
    constexpr int kGroupsPerStep = 20;
    return m_mergeContact.mergeAllContacts(
        "MERGE_BATCH_UPDATE", accessToken, list, params,
        [feed, mergeMore](QList<QJsonObject>& more, QJsonObject& members) {
            if (feed->next >= feed->groups.size())
                return false;
            mergeMore(kGroupsPerStep, more, members);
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
    const int accountId = paramsObject.value("accountId").toInt();

    if (action == QLatin1String("DELETED")) {
        emit onDeletedContactComplated(errCode, errMessage);
    } else if (action == QLatin1String("ADD")) {
        emit onCreateContactComplated(errCode, errMessage);
    } else if (action == QLatin1String("UPDATE")) {
        emit onUpdateContactComplated(errCode, errMessage);
    } else if (action == QLatin1String("MERGE_UPDATE")) {
        if (errCode != 0) {
            emit onMergerContactComplated(errCode, errMessage);
            return;
        }
        // A kept contact the cloud no longer had is now in the trash: the
        // others hold the only copy of the group's data, so they stay.
        const QVariant live = [&]() -> QVariant {
            QSqlQuery q(QSqlDatabase::database());
            q.prepare("SELECT COUNT(*) FROM Contact WHERE cloud_id = ? AND account_id = ? AND is_deleted = 0");
            q.addBindValue(paramsObject.value("cloudId").toString());
            q.addBindValue(accountId);
            return q.exec() && q.next() ? q.value(0) : QVariant();
        }();
        if (!paramsObject.value("cloudId").toString().isEmpty() && live.isValid() && live.toInt() == 0) {
            splog_d(QString("merge_duplicate_contacts: the kept contact is gone from the cloud, nothing deleted"));
            emit onMergerContactComplated(1, QStringLiteral("The contact to keep no longer exists in the cloud."));
            return;
        }
        const QString delIds = paramsObject.value("delIds").toString();
        if (delIds.isEmpty()) {
            emit onMergerContactComplated(1, errMessage);
            return;
        }
        const QList<QPair<int, QString>> pairs = cloudIdsForContacts(delIds, accountId);
        if (!m_deleteContact.deleteContacts("MERGE_DELETED", paramsObject.value("accessToken").toString(), pairs,
                                            paramsObject))
            emit onMergerContactComplated(2, QStringLiteral("The merged contacts could not be deleted."));
    } else if (action == QLatin1String("MERGE_DELETED")) {
        emit onMergerContactComplated(errCode == 1 ? 2 : 0, errMessage);
    } else if (action == QLatin1String("MERGE_BATCH_UPDATE")) {
        if (errCode != 0) {
            emit onMergerAllContactComplated(errCode, errMessage);
            return;
        }
        QStringList ids;
        int finished = 0;
        for (const QJsonValue& v : paramsObject.value("success").toArray()) {
            const QString cloudId = v.toString();
            if (cloudId.isEmpty() || kMergeParamKeys.contains(cloudId) || !paramsObject.contains(cloudId))
                continue;
            ++finished;
            const QString part = paramsObject.value(cloudId).toString();
            if (!part.isEmpty())
                ids << part;
        }
        QJsonObject params = paramsObject;
        if (finished < paramsObject.value("mergeGroups").toInt())
            params.insert("partial", true);
        if (ids.isEmpty()) {
            emit onMergerAllContactComplated(1, errMessage);
            return;
        }
        const QList<QPair<int, QString>> pairs = cloudIdsForContacts(ids.join(','), accountId);
        if (!m_deleteContact.deleteContacts("MERGE_BATCH_DELETED", paramsObject.value("accessToken").toString(),
                                            pairs, params))
            emit onMergerAllContactComplated(2, QStringLiteral("The merged contacts could not be deleted."));
    } else if (action == QLatin1String("MERGE_BATCH_DELETED")) {
        // Groups that were not updated in the cloud count as failed too.
        const bool partial = paramsObject.value("partial").toBool();
        emit onMergerAllContactComplated(errCode == 1 || partial ? 2 : 0,
                                         partial && errMessage.isEmpty()
                                             ? QStringLiteral("Some groups were not merged in the cloud.")
                                             : errMessage);
    }
}
