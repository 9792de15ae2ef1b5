/*
 * Runs a loopback WebSocket listener that takes one text message per connection and passes it on
 * as a parsed JSON object by signal. startListening binds a port and starts the window timer,
 * onNewConnection filters each peer by address and origin before holding it in m_sockets, and
 * onTextMessageReceived closes the sender and then emits. While the server lives, held sockets
 * leave through drop, which makes competing close events harmless. The allowed origin must be set
 * before peers connect, since an empty one refuses them all.
 */
#include "WebSocketServer.h"

#include "JsonGuard.h"
#include "TLogger.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Expects a lower-case scheme. The -1 for other schemes is also what QUrl gives for an absent
// port, so two such addresses without a port still compare equal.
int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    return -1;
}

} // namespace

// object() of a document that holds no object is an empty object, so callers testing isEmpty
// cannot tell "{}" from an array or broken text.
QJsonObject parseSignInMessage(const QString& message)
{
    // Parsed once, and only when no object repeats a key.
    return JsonGuard::parse(message.toUtf8()).object();
}

// Copies listed members into a new object instead of removing some from the input, so an unknown
// member cannot reach the log: {"account":"a","access_token":"t","x":1} becomes
// {"access_token":"***","account":"a"}.
QString signInMessageForLog(const QJsonObject& in)
{
    static const QStringList shown = {"authorize", "action_code", "account", "expiration", "created_at",
                                      "picture",   "name",        "family_name", "given_name", "cloud_id"};
    static const QStringList masked = {"access_token", "refresh_token"};
    // Members are looked up as the engine reads them: a key's text as Qt
    // iterates it may differ from the key a look-up finds (a leading byte
    // order mark is dropped on the way out).
    QJsonObject out;
    // A member that is JSON null is not undefined, so it is logged as null; only absent ones are
    // left out.
    for (const QString& key : shown) {
        const QJsonValue value = in.value(key);
        if (!value.isUndefined())
            out.insert(key, value);
    }
    for (const QString& key : masked) {
        if (in.contains(key))
            out.insert(key, QStringLiteral("***"));
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

QString signInMessageForLog(const QString& message)
{
    const QJsonObject object = parseSignInMessage(message);
    if (object.isEmpty())
        return QString("<%1 characters, not a JSON object>").arg(message.size());
    return signInMessageForLog(object);
}

WebSocketServer::WebSocketServer(QObject* parent, const Limits& limits) : QObject(parent), m_limits(limits)
{
    m_server = new QWebSocketServer(QStringLiteral("Vorlane WebSocket Server"), QWebSocketServer::NonSecureMode, this);
    // Limits connections still queued inside the server; the ones already taken are limited
    // separately in onNewConnection.
    m_server->setMaxPendingConnections(m_limits.maxConnections);
    // A connection that never completes its opening handshake has sent nothing either.
    m_server->setHandshakeTimeout(m_limits.readDeadlineMs);
    connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
    m_window.setSingleShot(true);
    connect(&m_window, &QTimer::timeout, this, [this]() {
        splog_d(QString("WebSocketServer: no sign-in result within %1 s; stopped listening")
                    .arg(m_limits.listenWindowMs / 1000));
        // Stops before emitting, so a receiver that starts listening again from the signal is not
        // undone here.
        stopListening();
        emit listeningExpired();
    });
}

WebSocketServer::~WebSocketServer()
{
    m_window.stop();
    if (m_server && m_server->isListening())
        splog_d(QString("Stopping WebSocket Server on port: %1").arg(m_port));
    for (QWebSocket* socket : qAsConst(m_sockets)) {
        // abort() can emit disconnected, whose handler calls drop and would alter m_sockets during
        // this loop.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    m_sockets.clear();
    m_port = 0;
    // The sockets are children of the server, so they are deleted first; the other order would
    // leave freed pointers in m_sockets.
    delete m_server;
    m_server = nullptr;
}

bool WebSocketServer::isListening() const
{
    return m_server && m_server->isListening();
}

bool WebSocketServer::startListening()
{
    if (!m_server) {
        splog_d("WebSocketServer instance is not initialized.");
        return false;
    }
    if (m_server->isListening()) {
        splog_d(QString("WebSocket Server is already listening on port: %1").arg(m_port));
        // Restarts the window at full length; the port and the held connections stay as they are.
        m_window.start(m_limits.listenWindowMs);
        return true;
    }
    // Both ends are tried, in rising order, and the first port that binds wins: with 5000 to 5002
    // and 5000 taken, it listens on 5001.
    for (int p = m_limits.ports.first; p <= m_limits.ports.last; ++p) {
        // The relay page reaches us from the browser on this machine: loopback only.
        if (m_server->listen(QHostAddress::LocalHost, quint16(p))) {
            m_port = quint16(p);
            splog_d(QString("WebSocket Server started listening on port: %1").arg(m_port));
            m_window.start(m_limits.listenWindowMs);
            return true;
        }
        splog_d(QString("Port %1 is unavailable. Error: %2").arg(p).arg(m_server->errorString()));
    }
    m_port = 0;
    splog_d(QString("No available ports in the range: %1-%2. Server could not start.")
                .arg(m_limits.ports.first)
                .arg(m_limits.ports.last));
    return false;
}

void WebSocketServer::stopListening()
{
    // Stopped first, so a deliberate stop is not followed by listeningExpired.
    m_window.stop();
    if (m_server && m_server->isListening()) {
        splog_d(QString("Stopping WebSocket Server on port: %1").arg(m_port));
        m_server->close();
    }
    m_port = 0;
    // drop removes entries from m_sockets, so the loop walks a copy.
    const QList<QWebSocket*> open = m_sockets;
    for (QWebSocket* socket : open)
        drop(socket);
}

bool WebSocketServer::sameOrigin(const QString& a, const QString& b)
{
    const QUrl x(a, QUrl::StrictMode);
    const QUrl y(b, QUrl::StrictMode);
    // The origin "null" parses as a valid address without a host; the host test refuses it, even
    // against another "null".
    if (!x.isValid() || !y.isValid() || x.host().isEmpty() || y.host().isEmpty())
        return false;
    const QString scheme = x.scheme().toLower();
    if (scheme != y.scheme().toLower())
        return false;
    const int port = defaultPort(scheme);
    return x.host().compare(y.host(), Qt::CaseInsensitive) == 0 && x.port(port) == y.port(port);
}

// Removing the socket from the list first makes a second call for it do nothing, whichever of
// message, disconnect or deadline comes later.
void WebSocketServer::drop(QWebSocket* socket)
{
    if (!m_sockets.removeOne(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    // This may run inside one of the socket's own signals, so it must not be deleted at once.
    socket->deleteLater();
}

void WebSocketServer::onNewConnection()
{
    // Drains the queue, as several peers may be waiting by the time the slot runs.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        if (!socket->peerAddress().isLoopback()) {
            splog_d(QString("WebSocketServer: connection from %1 closed unread").arg(socket->peerAddress().toString()));
            // Not yet in m_sockets, so drop would ignore it; it is closed directly.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_allowedOrigin.isEmpty() || !sameOrigin(socket->origin(), m_allowedOrigin)) {
            splog_d(QString("WebSocketServer: connection with origin \"%1\" closed unread").arg(socket->origin().left(200)));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Every held connection has sent nothing yet (one message closes it):
        // the one that has waited longest is the least likely to be the relay.
        while (!m_sockets.isEmpty() && m_sockets.size() >= m_limits.maxConnections) {
            splog_d(QString("WebSocketServer: %1 connections open already; the oldest closed unread")
                        .arg(m_sockets.size()));
            // With a limit of 2 and A, B held, a new C drops A and leaves B, C.
            drop(m_sockets.first());
        }
        m_sockets.append(socket);
        // A message can be spread over many frames, so the frame limit alone would not bound its
        // size.
        socket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxMessageBytes));
        socket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxMessageBytes));
        connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketServer::onTextMessageReceived);
        // Binary messages are not sign-in results.
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket]() { drop(socket); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket]() { drop(socket); });
        // The socket is the timer's context, so deleting it cancels the deadline.
        QTimer::singleShot(m_limits.readDeadlineMs, socket, [this, socket]() {
            splog_d("WebSocketServer: a connection sent nothing in time and was closed");
            drop(socket);
        });
    }
}

void WebSocketServer::onTextMessageReceived(QString message)
{
    // One message per connection: the relay sends one and is done.
    if (auto* socket = qobject_cast<QWebSocket*>(sender()))
        drop(socket);
    const QJsonObject object = parseSignInMessage(message);
    if (object.isEmpty())
        splog_d(QString("Received from web client: <%1 characters, not a JSON object>").arg(message.size()));
    else
        splog_d(QString("Received from web client: %1").arg(signInMessageForLog(object)));
    // Emitted after the sender is closed. Listening goes on until stopListening or the end of the
    // window.
    emit onReceivedWebMessage(object);
}
