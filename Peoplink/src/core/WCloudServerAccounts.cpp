// Accounts, provider classification and access tokens.
#include "NotAvailable.h"
#include "WCloudServer.h"

QString WCloudServer::checkEmailProvider(const QString& email)
{
    PEOPLINK_NOT_AVAILABLE();
    return QString();
}

bool WCloudServer::remove_local_account(int account_id)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

int WCloudServer::check_local_token_and_update(const QString& account, int actionCode, QJsonObject& tokenInfo)
{
    PEOPLINK_NOT_AVAILABLE();
    return 2;
}

int WCloudServer::check_token_isvaild(QJsonObject& tokenInfo)
{
    PEOPLINK_NOT_AVAILABLE();
    return 2;
}

QJsonObject WCloudServer::get_token_from_local_db(const QString& account)
{
    PEOPLINK_NOT_AVAILABLE();
    return {};
}

QJsonObject WCloudServer::get_token_from_remote_db(const QString& userId)
{
    PEOPLINK_NOT_AVAILABLE();
    return {};
}

int WCloudServer::update_token_from_cloud(QJsonObject& tokenInfo)
{
    PEOPLINK_NOT_AVAILABLE();
    return 2;
}

bool WCloudServer::update_local_auth_token(const QJsonObject& tokenInfo)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

int WCloudServer::update_account_table(const QJsonObject& authResult)
{
    PEOPLINK_NOT_AVAILABLE();
    return -1;
}

bool WCloudServer::update_local_user_info(const QJsonObject& authResult)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}
