#pragma once

#include <QObject>
#include <QString>

class QWebSocketServer;

// Receives the browser sign-in result from the maker's relay page: one JSON
// text message over a local WebSocket connection.
class WebSocketServer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kFirstPort = 12345;
    static constexpr quint16 kLastPort = 12400;

    explicit WebSocketServer(QObject* parent = nullptr);
    ~WebSocketServer() override;

    bool startListening();
    quint16 port() const { return m_port; }

    // Only connections whose handshake Origin equals this are read
    // ("scheme://host[:port]" of the maker's web service).
    void setAllowedOrigin(const QString& origin) { m_allowedOrigin = origin; }

signals:
    void onReceivedWebMessage(QString message);

private slots:
    void onNewConnection();
    void onTextMessageReceived(QString message);

private:
    QWebSocketServer* m_server = nullptr;
    quint16 m_port = 0;
    QString m_allowedOrigin;
};

// The sign-in message as it may be logged: known members only, secrets masked.
QString signInMessageForLog(const QString& message);
