// Browser sign-in through the maker's relay page and the local WebSocket server.
#include "AccountStore.h"
#include "CloudConstants.h"
#include "CloudProvider.h"
#include "JsonGuard.h"
#include "TLogger.h"
#include "WCloudServer.h"
#include "WebSocketServer.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QUrl>
#include <QWindow>

namespace {

// Runs a browser sign-in from the consent page to the stored account. Starting one opens the local
// WebSocket server, notes the account, start time and deadline, and sends the user to the
// provider's page. The result arrives as a web message, which counts only while it matches that
// noted account in time; it is then stored and may start a contact pass. Clearing the noted
// account ends the wait.
QString originOf(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    return url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo
                        | QUrl::StripTrailingSlash);
}

bool openConsentPage(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    splog_d(QString("open consent page: %1").arg(urlForLog(url)));
    return QDesktopServices::openUrl(url);
}

} // namespace

bool WCloudServer::start_authorization(QString account, int actionCode)
{
    const QString providerName = emailProvider(account);
    splog_d(QString("start_authorization::Email provider: %1").arg(providerName));
    const CloudProvider* provider = CloudProvider::forEmailProvider(providerName);
    if (!provider)
        return false;

    const QString origin = originOf(kWebsiteUrl);
    if (origin.isEmpty() || provider->clientId().isEmpty() || provider->authUrl().isEmpty()) {
        splog_d(QString("start_authorization: sign-in with %1 is not configured (maker's web service base, "
                        "client id and authorisation address are needed)")
                    .arg(providerName));
        return false;
    }

    // The server starts before the consent address is built, because its port becomes part of the
    // user id in that address.
    if (!m_webSocketServer.startListening())
        return false;
    m_webSocketServer.setAllowedOrigin(origin);
    m_signInAccount = account;
    m_signInStarted = QDateTime::currentDateTime();
    // The deadline is kept in UTC, as signInPendingFor compares it, so a time zone or daylight
    // saving change does not shift it.
    m_signInDeadline = QDateTime::currentDateTimeUtc().addMSecs(m_webSocketServer.limits().listenWindowMs);
    openConsentPage(provider->consentAddress(
        get_cloud_user_id(provider->type(), m_webSocketServer.port(), account, actionCode), true));
    return true;
}

// Besides returning the id, this overwrites g_user_id, which get_all_contacts uses as its lookup
// key when called without params. The latest consent page built therefore decides which result
// that call asks for.
QString WCloudServer::get_cloud_user_id(int cloudType, int port, QString& email, int action)
{
    g_user_id = QString("%1-%2-%3-%4-%5").arg(kProductId).arg(cloudType).arg(email).arg(port).arg(action);
    return g_user_id;
}

// The two consent pages by service, as the engine exports them.
bool WCloudServer::open_google_authorized(QString& email, int action, int port, bool consent)
{
    const CloudProvider* provider = CloudProvider::forType(Cloud::Google);
    return openConsentPage(provider->consentAddress(get_cloud_user_id(Cloud::Google, port, email, action), consent));
}

bool WCloudServer::open_ms_authorized(QString& email, int action, int port, bool consent)
{
    const CloudProvider* provider = CloudProvider::forType(Cloud::Microsoft);
    return openConsentPage(
        provider->consentAddress(get_cloud_user_id(Cloud::Microsoft, port, email, action), consent));
}

// Text that is not a JSON object, an array included, gives an empty object. In get_all_contacts
// that means an empty account, at which startFullPass stops.
QJsonObject WCloudServer::stringToJson(const QString& text)
{
    const QJsonDocument doc = JsonGuard::parse(text.toUtf8());
    if (!doc.isObject()) {
        // The text may hold tokens: its length only.
        splog_d(QString("Failed to parse JSON or not an object:<%1 characters>").arg(text.size()));
        return QJsonObject();
    }
    return doc.object();
}

// True only while an account is noted, the deadline has not passed (the exact moment still counts)
// and the addresses match.
bool WCloudServer::signInPendingFor(const QString& account) const
{
    return !m_signInAccount.isEmpty() && QDateTime::currentDateTimeUtc() <= m_signInDeadline
           && AccountStore::sameAddress(m_signInAccount, account);
}

void WCloudServer::on_received_web_message(const QJsonObject& obj)
{
    splog_d(QString("on_received_web_message:message:%1 ")
                .arg(obj.isEmpty() ? QStringLiteral("<not a JSON object>") : signInMessageForLog(obj)));
    bool accepted = false;
    const QString account = obj.value("account").toString();
    // Taken before the account is cleared below, since the check reads it. A message for another
    // account leaves the sign-in waiting and the server listening.
    const bool pending = signInPendingFor(account);
    if (pending) {
        // The relay sends one result per sign-in: whatever it says, nothing
        // more is awaited.
        m_signInAccount.clear();
        m_webSocketServer.stopListening();
    }

    if (!obj.isEmpty() && obj.value("authorize").toString() == "1") {
        if (!pending) {
            splog_d("on_received_web_message: no sign-in is waiting for this result");
        } else if (update_account_table(obj, m_signInStarted)) {
            const QString actionCode = obj.value("action_code").toString();
            bool ok = false;
            const int action = actionCode.toInt(&ok, 10);
            // Code 1 starts a full pass, which is queued if another is running; code 2 starts an
            // update pass, which is not queued. With a code such as 3 or "abc" the sign-in is
            // stored without a pass, and still counts as accepted.
            if (ok && action == 1) {
                splog_d(QString("get_all_contacts::params: %1").arg(signInMessageForLog(obj)));
                startFullPass(account);
            } else if (ok && action == 2 && !get_modified_contacts(account, false)) {
                splog_d("on_received_web_message: the sign-in is stored; no update pass was started");
            }
            accepted = true;
        }
    }
    // Sent for every message, so one that matched no waiting sign-in reports false too.
    emit onAuthorizedCompleted(accepted);
}

void WCloudServer::activateWindow(QWindow* window)
{
    // Bringing a window to the front is the window manager's call on this
    // platform; Qt asks it to. Being active is not a state a window can be set
    // to: it is asked for.
    if (!window)
        return;
    // Only the minimized flag is removed, so a maximized window comes back maximized.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->requestActivate();
}
