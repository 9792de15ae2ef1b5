#pragma once

#include "DuplicateService.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class CloudProvider;

// The groups of one merge-all run, merged into the cloud updates of their
// kept contacts a few groups at a time, as the run asks for more.
class MergeFeed
{
public:
    // groups: as asked for; groups that share a contact are joined, so each
    // contact is merged once per run.
    MergeFeed(DuplicateService& service, int accountId, const CloudProvider& provider,
              const QList<QList<qint64>>& groups);

    int groupCount() const { return m_groups.size(); }
    bool done() const { return m_next >= m_groups.size(); }
    // Merges up to count further groups: appends their kept contacts' updates
    // (with "cloud_id", "etag" and "contact_id") to list and, under each kept
    // contact's cloud id, the group's merged-away ids to params. Groups that
    // cannot be merged are left out.
    void more(int count, QList<QJsonObject>& list, QJsonObject& params);

    // The members of a merge-all's paramsObject that are not groups.
    static bool isRunKey(const QString& key);
    static QList<QList<qint64>> disjointGroups(const QList<QList<qint64>>& groups);

private:
    DuplicateService& m_service;
    std::unique_ptr<DuplicateService::MergeLoad> m_load; // the run's statement
    int m_accountId;
    const CloudProvider& m_provider;
    QList<QList<qint64>> m_groups;
    int m_next = 0;
    QSet<qint64> m_live;
    QSet<QString> m_usedCloudIds;
};

namespace MergeRules {

// The merged-away contacts of a group: its live ids other than the kept one,
// in the group's order, joined with ",".
QString mergedAwayIds(const QList<qint64>& group, const QSet<qint64>& live, const QString& keptId);
// Whether the kept contact can carry every value of the group; logs why not.
bool keptContactHoldsTheGroup(const CloudProvider& provider, const QJsonObject& merged, const char* operation);
QString idText(const QList<qint64>& ids);

} // namespace MergeRules
