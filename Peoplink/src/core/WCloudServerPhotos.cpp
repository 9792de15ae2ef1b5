// Contact photos.
#include "NotAvailable.h"
#include "WCloudServer.h"

QString WCloudServer::get_contact_photo(int account_id, int contact_id)
{
    PEOPLINK_NOT_AVAILABLE();
    return QString();
}

QString WCloudServer::download_contact_photo(int account_id, int contact_id)
{
    PEOPLINK_NOT_AVAILABLE();
    return QString();
}

bool WCloudServer::set_contact_photo(int account_id, QString photoFile, QString resourceName)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}
