// Starting sync passes and routing their completions.
#include "NotAvailable.h"
#include "WCloudServer.h"

// The macro is the whole body and is handed no argument, so jsonString is not parsed at this level
// and an empty text takes the same path as a full one.
void WCloudServer::get_all_contacts(QString jsonString)
{
    PEOPLINK_NOT_AVAILABLE();
}

void WCloudServer::get_modified_contacts(QString account_email, bool all)
{
    PEOPLINK_NOT_AVAILABLE();
}

// No branch on errCode here: success and failure run the same single statement.
void WCloudServer::on_contact_get_complated(const QJsonObject& paramsObject, int errCode, QString errorMessage)
{
    PEOPLINK_NOT_AVAILABLE();
}

void WCloudServer::on_group_get_complated(const QJsonObject& paramsObject, int errCode, QString errorMessage)
{
    PEOPLINK_NOT_AVAILABLE();
}

void WCloudServer::on_syncComplated(QString action, QString ids, int errCode, QString errMessage)
{
    PEOPLINK_NOT_AVAILABLE();
}

void WCloudServer::on_get_contacts_error(int httpCode, int actionCode, QString account)
{
    PEOPLINK_NOT_AVAILABLE();
}
