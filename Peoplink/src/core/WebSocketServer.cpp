#include "WebSocketServer.h"

#include "TLogger.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
// A sign-in result is a few kilobytes; nothing bigger is read.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
} // namespace

QString signInMessageForLog(const QString& message)
{
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!doc.isObject())
        return QString("<%1 characters, not a JSON object>").arg(message.size());
    static const QStringList shown = {"authorize", "action_code", "account", "expiration", "created_at",
                                      "picture",   "name",        "family_name", "given_name", "cloud_id"};
    static const QStringList masked = {"access_token", "refresh_token"};
    const QJsonObject in = doc.object();
    QJsonObject out;
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (shown.contains(it.key()))
            out.insert(it.key(), it.value());
        else if (masked.contains(it.key()))
            out.insert(it.key(), QStringLiteral("***"));
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

WebSocketServer::WebSocketServer(QObject* parent) : QObject(parent)
{
    m_server = new QWebSocketServer(QStringLiteral("Vorlane WebSocket Server"), QWebSocketServer::NonSecureMode, this);
    m_server->setMaxPendingConnections(8);
    connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
}

WebSocketServer::~WebSocketServer()
{
    if (m_server && m_server->isListening()) {
        splog_d(QString("Stopping WebSocket Server on port: %1").arg(m_port));
        m_server->close();
        m_port = 0;
    }
    delete m_server;
    m_server = nullptr;
}

bool WebSocketServer::startListening()
{
    if (!m_server) {
        splog_d("WebSocketServer instance is not initialized.");
        return false;
    }
    if (m_server->isListening()) {
        splog_d(QString("WebSocket Server is already listening on port: %1").arg(m_port));
        return true;
    }
    for (int p = kFirstPort; p <= kLastPort; ++p) {
        // The relay page reaches us from the browser on this machine: loopback only.
        if (m_server->listen(QHostAddress::LocalHost, quint16(p))) {
            m_port = quint16(p);
            splog_d(QString("WebSocket Server started listening on port: %1").arg(m_port));
            return true;
        }
        splog_d(QString("Port %1 is unavailable. Error: %2").arg(p).arg(m_server->errorString()));
    }
    m_port = 0;
    splog_d(QString("No available ports in the range: %1-%2. Server could not start.").arg(kFirstPort).arg(kLastPort));
    return false;
}

void WebSocketServer::onNewConnection()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        if (!socket->peerAddress().isLoopback()) {
            splog_d(QString("WebSocketServer: connection from %1 closed unread").arg(socket->peerAddress().toString()));
            socket->abort();
            continue;
        }
        if (m_allowedOrigin.isEmpty() || socket->origin() != m_allowedOrigin) {
            splog_d(QString("WebSocketServer: connection with origin \"%1\" closed unread").arg(socket->origin()));
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
        connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketServer::onTextMessageReceived);
    }
}

void WebSocketServer::onTextMessageReceived(QString message)
{
    splog_d(QString("Received from web client: %1").arg(signInMessageForLog(message)));
    emit onReceivedWebMessage(message);
}
