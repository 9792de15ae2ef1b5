#pragma once

#include "PeoplinkGlobal.h"
#include "SignInLimits.h"

#include <QJsonObject>
#include <QObject>
#include <QList>
#include <QString>
#include <QTimer>

class QWebSocket;
class QWebSocketServer;

// Receives the browser sign-in result from the maker's relay page: one JSON
// text message over a local WebSocket connection. It listens only while a
// sign-in waits for its result, reads one message per connection and holds
// only a few connections at a time, so another local program cannot make it
// keep memory; idle connections are the first to go, so neither can such a
// program keep the relay out.
class PEOPLINK_EXPORT WebSocketServer : public QObject
{
    Q_OBJECT
public:
    using Limits = WebSocketLimits;

    explicit WebSocketServer(QObject* parent = nullptr, const Limits& limits = Limits());
    ~WebSocketServer() override;

    // Listens (or goes on listening) and starts the listening window anew.
    bool startListening();
    // Stops listening and closes every connection.
    void stopListening();
    bool isListening() const;
    quint16 port() const { return m_port; }
    const Limits& limits() const { return m_limits; }
    int openConnections() const { return m_sockets.size(); }

    // Only connections whose handshake Origin names this origin are read
    // (scheme, host and port compared, default ports filled in).
    void setAllowedOrigin(const QString& origin) { m_allowedOrigin = origin; }
    static bool sameOrigin(const QString& a, const QString& b);

signals:
    // One per message read: the JSON object, or an empty object for a
    // message that is not one (or repeats a key, which is never parsed).
    void onReceivedWebMessage(const QJsonObject& message);
    // The listening window ended without stopListening.
    void listeningExpired();

private slots:
    void onNewConnection();
    void onTextMessageReceived(QString message);

private:
    void drop(QWebSocket* socket);

    Limits m_limits;
    QWebSocketServer* m_server = nullptr;
    quint16 m_port = 0;
    QString m_allowedOrigin;
    // Oldest first.
    QList<QWebSocket*> m_sockets;
    QTimer m_window;
};

// The sign-in message as it may be logged: known members only, secrets masked.
PEOPLINK_EXPORT QString signInMessageForLog(const QString& message);
PEOPLINK_EXPORT QString signInMessageForLog(const QJsonObject& message);
// The sign-in message as a JSON object; empty when it is not one or repeats a key.
PEOPLINK_EXPORT QJsonObject parseSignInMessage(const QString& message);
