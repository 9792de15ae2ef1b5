#include "WNetServer.h"

#include "CloudConstants.h"
#include "CloudRequest.h"
#include "JsonGuard.h"
#include "NetworkAccess.h"
#include "ServiceConfig.h"
#include "ServiceReply.h"
#include "TLogger.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <httplib.h>

#include <string>

namespace {

WNetServer* g_netServer = nullptr;

// Percent-encodes every byte outside the unreserved set, so "+", "/", "=" and
// "&" in a value reach the server as they were.
QByteArray formBody(const QUrlQuery& fields)
{
    QByteArray body;
    for (const auto& item : fields.queryItems(QUrl::FullyDecoded)) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return body;
}

QString hostForClient(const QString& host)
{
    return host.contains(':') ? "[" + host + "]" : host;
}

// https, or http on a loopback host.
bool allowedForGet(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("https")
               || (scheme == QLatin1String("http") && ServiceConfig::isAllowedAddress(url.toString())));
}

// The path and query of the request line, as the address has them (percent-encoded).
std::string requestTarget(const QUrl& url)
{
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        target += "?" + query;
    return target.toStdString();
}

struct GetAnswer
{
    int status = -1;
    std::string body;
    bool tooLarge = false; // the body was cut off at its cap
    QString failure;       // why there is no answer
};

// One GET, trusting only the given roots, without following a redirection;
// the connection and each read wait up to `timeout`, the body stops at maxBytes.
GetAnswer blockingGet(const std::string& origin, const std::string& target, const TrustStore::Roots& roots,
                      std::chrono::seconds timeout, qint64 maxBytes)
{
    GetAnswer answer;
    try {
        httplib::Client client(origin);
        client.enable_server_certificate_verification(true);
        // The same file the network manager's requests trust, and nothing else.
        if (roots.fromBundle)
            client.set_ca_cert_path(QFile::encodeName(roots.file).toStdString());
        client.set_connection_timeout(time_t(timeout.count()), 0);
        client.set_read_timeout(time_t(timeout.count()), 0);
        client.set_follow_location(false);
        // The target is already percent-encoded.
        client.set_url_encode(false);
        client.set_keep_alive(false);

        auto result = client.Get(target, [&answer, maxBytes](const char* data, size_t length) {
            if (answer.body.size() + length > static_cast<size_t>(maxBytes)) {
                answer.tooLarge = true;
                return false;
            }
            answer.body.append(data, length);
            return true;
        });
        if (result) {
            answer.status = result->status;
        } else {
            answer.failure = QString::fromStdString(httplib::to_string(result.error()));
            if (result.error() == httplib::Error::SSLServerVerification)
                answer.failure += QString(" (verify result %1)").arg(client.get_openssl_verify_result());
        }
    } catch (const std::exception& e) {
        answer.failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        answer.failure = QStringLiteral("unknown failure");
    }
    return answer;
}

} // namespace

WNetServer::WNetServer(QObject* parent, const NetTiming& timing)
    : QObject(parent), m_manager(std::make_unique<NetworkAccess>()), m_timing(timing)
{
}

WNetServer::~WNetServer() = default;

WNetServer* WNetServer::shareInstance()
{
    if (!g_netServer)
        g_netServer = new WNetServer(nullptr);
    return g_netServer;
}

#ifdef ROSTELLA_TEST_HOOKS
WNetServer* WNetServer::makeInstanceForTesting(const NetTiming& timing)
{
    delete g_netServer;
    g_netServer = new WNetServer(nullptr, timing);
    return g_netServer;
}
#endif

int WNetServer::postForm(const QUrl& url, const QUrlQuery& fields, QJsonObject& out, const RetryTiming& retry,
                         int accountId)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The form carries a client secret: never let it follow a redirection.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    bool tooLarge = false;
    QNetworkReply* reply = CloudRequest::sendAndWait(retry, accountId, [this, &request, &fields, &tooLarge]() {
        tooLarge = false;
        QNetworkReply* sent = m_manager->post(request, formBody(fields));
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, [&loop, sent]() {
            if (loop.isRunning())
                splog_d("Request timed out.");
            sent->abort();
            loop.quit();
        });
        connect(sent, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(sent, &QNetworkReply::downloadProgress, &loop, [sent, &tooLarge](qint64 received, qint64) {
            if (received > kMaxAnswerBytes && !tooLarge) {
                tooLarge = true;
                sent->abort();
            }
        });
        timer.start(m_timing.postWait);
        if (!sent->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        timer.stop();
        return sent;
    });

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->bytesAvailable() > kMaxAnswerBytes)
        tooLarge = true;
    // A reply stopped for its time or size is closed: it has no body to read.
    const QByteArray body = tooLarge || !reply->isOpen() ? QByteArray() : reply->readAll();
    if (tooLarge)
        splog_d(QString("postForm: the answer is larger than %1 bytes").arg(kMaxAnswerBytes));

    const QJsonDocument doc = JsonGuard::parse(body);
    if (doc.isObject())
        out = doc.object();
    else
        splog_d("Invalid JSON response received.");

    int result = status;
    if (tooLarge || reply->error() != QNetworkReply::NoError || status != 200) {
        result = 2;
        bool handled = false;
        if (doc.isObject() && out.contains("error")) {
            const QString error = out.value("error").toString();
            const QString description = out.value("error_description").toString();
            splog_d(QString("OAuth error: %1 %2").arg(error, description.left(200)));
            if (error == QLatin1String("invalid_grant")) {
                splog_d("Refresh token expired or revoked. Prompting user to re-login.");
                result = 1;
                handled = true;
            }
        }
        if (!handled) {
            QString message;
            logReplyError(reply, message);
        }
    }
    reply->deleteLater();
    return result;
}

int WNetServer::http_get_object(const QUrl& url, QJsonObject& out)
{
    // The query holds the relay's lookup key.
    splog_d(QString("http_get_object:: url:%1").arg(urlForLog(url)));

    if (!allowedForGet(url)) {
        splog_d("http_get_object:: only https addresses, or http on a loopback host, are allowed");
        splog_d("Request failed, error: -1");
        return -1;
    }
    // A configured trust store that cannot be read must not fall back to
    // the system's: the request fails, and the file is named.
    const TrustStore::Roots roots = TrustStore::current();
    if (!roots.usable) {
        splog_d(QString("http_get_object:: %1; nothing is sent").arg(roots.problem));
        splog_d("Request failed, error: -1");
        return -1;
    }
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    const std::string origin = QString("%1://%2:%3").arg(scheme, hostForClient(url.host())).arg(port).toStdString();

    // The call blocks the GUI thread: the wait is bounded (the library would
    // wait up to 300 s for a connection).
    GetAnswer answer = blockingGet(origin, requestTarget(url), roots, m_timing.getTimeout, kMaxAnswerBytes);
    if (answer.tooLarge) {
        splog_d(QString("http_get_object:: the answer is larger than %1 bytes").arg(kMaxAnswerBytes));
        answer.status = -1;
    } else if (!answer.failure.isEmpty()) {
        splog_d(QString("http_get_object:: no answer: %1").arg(answer.failure));
    }

    if (answer.status != 200) {
        splog_d(QString("Request failed, error: %1").arg(answer.status));
        return answer.status;
    }

    const QJsonDocument doc = JsonGuard::parse(QByteArray::fromStdString(answer.body));
    if (!doc.isObject()) {
        splog_d("Failed to parse JSON.");
        return -1;
    }
    out = doc.object();
    return 200;
}
