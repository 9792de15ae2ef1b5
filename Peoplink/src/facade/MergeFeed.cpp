/*
 * Feeds a merge-all run with cloud updates, slice by slice. The constructor joins overlapping
 * groups and asks once which contacts are live. Each more() then has DuplicateService fold the
 * next slice, drops the groups it cannot use and records the others twice: the update body in
 * list, the merged-away ids in params. The cloud id ties the two records together, so it must be
 * unique within the run.
 */
#include "MergeFeed.h"

#include "CloudProvider.h"
#include "ContactStore.h"
#include "DuplicateService.h"
#include "TLogger.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

// Members of a merge-all's paramsObject that are not per-group entries.
const QStringList kMergeParamKeys = {"accountId", "cloudType", "accessToken", "success", "cloudId",
                                     "etag",      "delIds",    "mergeGroups", "partial"};

} // namespace

QString MergeRules::idText(const QList<qint64>& ids)
{
    QStringList out;
    for (qint64 id : ids)
        out << QString::number(id);
    return out.join(',');
}

// With group 5, 7, 7, 9, live ids 5 and 7 and keptId "5", the result is "7": the repeat is written
// once and 9 is not live. It is empty when no live contact but the kept one is in the group.
QString MergeRules::mergedAwayIds(const QList<qint64>& group, const QSet<qint64>& live, const QString& keptId)
{
    QStringList out;
    for (qint64 id : group) {
        const QString text = QString::number(id);
        if (live.contains(id) && text != keptId && !out.contains(text))
            out << text;
    }
    return out.join(',');
}

bool MergeRules::keptContactHoldsTheGroup(const CloudProvider& provider, const QJsonObject& merged,
                                          const char* operation)
{
    const QStringList lost = provider.valuesLeftOut(merged);
    if (lost.isEmpty())
        return true;
    splog_d(QString("%1: the group of %2 is not merged: the service's contact cannot hold every value of the "
                    "group, and these would be lost: %3")
                .arg(QLatin1String(operation), merged.value("id").toString(), lost.join("; ")));
    return false;
}

// The service and the provider are held by reference, so both must outlive the feed.
MergeFeed::MergeFeed(DuplicateService& service, int accountId, const CloudProvider& provider,
                     const QList<QList<qint64>>& groups)
    : m_service(service), m_load(std::make_unique<DuplicateService::MergeLoad>()), m_accountId(accountId),
      m_provider(provider), m_groups(disjointGroups(groups))
{
    QList<qint64> allIds;
    // Joining drops only repeated ids, so the groups as asked for name the same contacts as
    // m_groups.
    for (const QList<qint64>& group : groups)
        allIds.append(group);
    m_live = ContactStore::liveIds(accountId, allIds);
}

bool MergeFeed::isRunKey(const QString& key) { return kMergeParamKeys.contains(key); }

void MergeFeed::more(int count, QList<QJsonObject>& list, QJsonObject& params)
{
    // The last slice may be short: with 25 groups, m_next 20 and count 10, to is 25 and five
    // groups are taken. m_next moves on before the merging, so a skipped group is not offered
    // again, and a call may add nothing while done() is still false.
    const int to = qMin(m_groups.size(), m_next + count);
    const QList<QList<qint64>> groups = m_groups.mid(m_next, to - m_next);
    m_next = to;
    QStringList groupIds;
    for (const QList<qint64>& group : groups)
        groupIds << MergeRules::idText(group);
    const QList<QJsonObject> mergedGroups = m_service.mergeGroups(m_accountId, groupIds, m_load.get());
    for (int g = 0; g < groups.size(); ++g) {
        // Results pair with groups by index, which holds because a group that cannot be merged
        // still yields an (empty) object.
        const QJsonObject& merged = mergedGroups.at(g);
        if (merged.isEmpty() || !MergeRules::keptContactHoldsTheGroup(m_provider, merged, "merge_all_duplicate_contacts"))
            continue;
        const QString cloudId = merged.value("cloud_id").toString();
        // The id becomes a member name of params: a run key such as "etag" would overwrite that
        // member, and a repeated id would replace another group's merged-away ids.
        if (cloudId.isEmpty() || isRunKey(cloudId) || m_usedCloudIds.contains(cloudId)) {
            splog_d(QString("merge_all_duplicate_contacts: skipped the group of %1: no usable cloud id")
                        .arg(merged.value("id").toString()));
            continue;
        }
        m_usedCloudIds.insert(cloudId);
        QJsonObject entry = m_provider.contactBody(merged);
        entry.insert("cloud_id", cloudId);
        entry.insert("etag", merged.value("etag").toString());
        entry.insert("contact_id", merged.value("id").toString());
        params.insert(cloudId, MergeRules::mergedAwayIds(groups.at(g), m_live, merged.value("id").toString()));
        list.append(entry);
    }
}

// Groups 1,2 then 3,4 then 2,3 give one group: the third touches slots 0 and 1, slot 1 is moved
// into slot 0, and the result is 1,2,3,4.
QList<QList<qint64>> MergeFeed::disjointGroups(const QList<QList<qint64>>& groups)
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
        // The lowest slot becomes the target, so a joined group keeps the place of its earliest
        // part.
        std::sort(touching.begin(), touching.end());
        const int target = touching.isEmpty() ? joined.size() : touching.first();
        if (touching.isEmpty())
            joined.append(QList<qint64>());
        for (int i = touching.size() - 1; i >= 1; --i) {
            for (qint64 id : joined.at(touching.at(i))) {
                if (!joined[target].contains(id))
                    joined[target].append(id);
            }
            // The slot is emptied, not removed: owner stores indexes into joined, and a removal
            // would shift the later ones. Empty slots are dropped at the end.
            joined[touching.at(i)].clear();
        }
        for (qint64 id : group) {
            if (!joined[target].contains(id))
                joined[target].append(id);
        }
        // Ids moved here from other slots still point at their emptied slot until owner is written
        // again.
        for (qint64 id : joined.at(target))
            owner.insert(id, target);
    }
    QList<QList<qint64>> out;
    for (const QList<qint64>& group : joined)
        if (!group.isEmpty())
            out.append(group);
    return out;
}
