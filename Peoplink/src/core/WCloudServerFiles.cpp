// Export, import and restore.
#include "NotAvailable.h"
#include "WCloudServer.h"

bool WCloudServer::export_contacts(int account_id, QString filePath, QString ids, int cloudType, int fileType,
                                   int sortType)
{
    // cloudType carries the column layout number of a CSV or XLSX export.
    return m_fileService.exportContacts(account_id, filePath, ids, cloudType, fileType,
                                        m_settings.categoryObject("ExportFields"), sortType);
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
