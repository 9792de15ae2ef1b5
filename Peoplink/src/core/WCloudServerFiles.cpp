// Export, import and restore.
#include "NotAvailable.h"
#include "WCloudServer.h"

bool WCloudServer::export_contacts(int account_id, QString filePath, QString ids, int cloudType, int fileType,
                                   int sortType)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

int WCloudServer::import_contacts(int account_id, QString file, QString api_label_id)
{
    PEOPLINK_NOT_AVAILABLE();
    return 0;
}

void WCloudServer::cancel_import_contacts()
{
    PEOPLINK_NOT_AVAILABLE();
}

bool WCloudServer::restore_deleted_contact(int account_id, QString ids)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

void WCloudServer::on_import_completed(int success, int failed, int importType)
{
    PEOPLINK_NOT_AVAILABLE();
}

void WCloudServer::on_import_porgress(int total, int current, int failed, int importType)
{
    PEOPLINK_NOT_AVAILABLE();
}
