// Duplicate scans, ignore list and merges; routing of the write workers' completions.
#include "NotAvailable.h"
#include "WCloudServer.h"

#include "Database.h"
#include "DuplicateQueries.h"
#include "TLogger.h"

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
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::merge_all_duplicate_contacts(int account_id, QString ids)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::ignore_duplicate_contacts(QString ids, int queryType)
{
    return m_duplicateService.ignoreContacts(ids, queryType);
}

void WCloudServer::on_contact_manager_complated(QString action, int errCode, QString errMessage,
                                                const QJsonObject& paramsObject)
{
    PEOPLINK_NOT_AVAILABLE();
}
