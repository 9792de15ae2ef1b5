// Contact writes, favourites and labels.
#include "NotAvailable.h"
#include "WCloudServer.h"

// Gives false for every input once control passes the macro; account_id and jsonString are handed
// to nothing in this body, so a caller cannot tell a bad JSON text from a good one by the result.
bool WCloudServer::add_contact(int account_id, QString jsonString)
{
    PEOPLINK_NOT_AVAILABLE();
    // Keeps the bool function returning a defined value on the path where control gets past the
    // macro.
    return false;
}

bool WCloudServer::del_contact(int accountId, QString ids)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::update_contact(int contact_id, QString jsonString)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

// action is not compared with any list of accepted words here, so an unknown action and an empty
// api_group_id both end in the same false.
bool WCloudServer::manage_groups(QString account_email, QString action, QString label, QString api_group_id)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::manage_favorites(int account_id, QString action, QString ids, QString group_id)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

// Has no result of its own, unlike manage_groups: a caller learns nothing from the call about
// success.
void WCloudServer::on_manage_label(const QString& action, const QString& api_group_id, int accountId)
{
    PEOPLINK_NOT_AVAILABLE();
}

void WCloudServer::on_manage_favorites(const QString& action, const QString& ids, int accountId,
                                       const QString& api_group_id)
{
    PEOPLINK_NOT_AVAILABLE();
}

// accessToken is neither stored nor logged by this body, and false is returned without regard to
// it.
bool WCloudServer::manage_google_favorites(int accountId, const QString& accessToken, const QString& action,
                                           const QString& ids, const QString& groupId)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::manage_google_label(int accountId, const QString& accessToken, const QString& action,
                                       const QString& label, const QString& apiGroupId)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::manage_outlook_categories(int accountId, const QString& action, const QString& label,
                                             const QString& apiGroupId)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::update_local_favorites(int accountId, const QString& action, const QString& ids,
                                          const QString& groupId)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::update_local_contact_label(int accountId, const QString& action, const QString& label,
                                              const QString& apiGroupId)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}
