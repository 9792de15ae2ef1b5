// Browser sign-in through the maker's relay page and the local WebSocket server.
#include "NotAvailable.h"
#include "WCloudServer.h"

#include <QWindow>

bool WCloudServer::start_authorization(QString account, int actionCode)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

void WCloudServer::activateWindow(QWindow* window)
{
    PEOPLINK_NOT_AVAILABLE();
}

QString WCloudServer::get_cloud_user_id(const QString& account, int cloudType, int actionCode)
{
    PEOPLINK_NOT_AVAILABLE();
    return QString();
}

bool WCloudServer::open_google_authorized(const QString& account, const QString& userId)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

bool WCloudServer::open_ms_authorized(const QString& account, const QString& userId)
{
    PEOPLINK_NOT_AVAILABLE();
    return false;
}

QJsonObject WCloudServer::stringToJson(const QString& text)
{
    PEOPLINK_NOT_AVAILABLE();
    return {};
}

void WCloudServer::on_received_web_message(const QString& message)
{
    PEOPLINK_NOT_AVAILABLE();
}
