/*
 * Listens from construction on, gathers each connection's bytes until a whole request is in,
 * records it, then hangs, cuts the connection or writes the stored response. Hanging is tested
 * before cutting, so it wins when both are set. Response and flags are read when a request
 * completes, so a change also affects connections already open. Socket signals drive it all, so
 * its thread must run an event loop.
 */
#include "CannedHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

CannedHttpServer::CannedHttpServer(QObject* parent) : QTcpServer(parent)
{
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, &CannedHttpServer::onNewConnection);
}

void CannedHttpServer::setResponse(const QByteArray& statusLine, const QByteArray& body,
                                   const QByteArray& contentType, const QByteArray& extraHeaders)
{
    m_statusLine = statusLine;
    m_body = body;
    m_contentType = contentType;
    m_extraHeaders = extraHeaders;
}

QString CannedHttpServer::baseUrl() const
{
    return QString("http://127.0.0.1:%1/").arg(serverPort());
}

void CannedHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        // Shared with the lambda, since a request may arrive in pieces over several readyRead
        // signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer]() {
            buffer->append(socket->readAll());
            const int headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            int length = 0;
            for (const QByteArray& line : buffer->left(headerEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toInt();
            }
            // With headerEnd 40 and a length of 5, 49 bytes are needed: 4 are the blank line's
            // separator.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            m_requests.append(*buffer);
            buffer->clear();
            if (m_hang)
                return;
            if (m_cut) {
                socket->disconnectFromHost();
                return;
            }
            QByteArray response = "HTTP/1.1 " + m_statusLine + "\r\n";
            response += "Content-Type: " + m_contentType + "\r\n";
            response += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
            response += m_extraHeaders;
            response += "Connection: close\r\n\r\n";
            response += m_body;
            socket->write(response);
            // Closes only after the pending response bytes are written.
            socket->disconnectFromHost();
        });
    }
}
