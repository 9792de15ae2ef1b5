// Duplicate scans, ignore list and merges; routing of the write workers' completions.
#include "NotAvailable.h"
#include "WCloudServer.h"

QVariantMap WCloudServer::query_duplicate_summary(int account_id, bool showIgnore)
{
    PEOPLINK_NOT_AVAILABLE();
    return {};
}

QVariantList WCloudServer::query_duplicate_details(int account_id, int queryType)
{
    PEOPLINK_NOT_AVAILABLE();
    return {};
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
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

void WCloudServer::on_contact_manager_complated(QString action, int errCode, QString errMessage,
                                                const QJsonObject& paramsObject)
{
    PEOPLINK_NOT_AVAILABLE();
}
