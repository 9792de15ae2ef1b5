#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>

// A loopback HTTP server that answers every request with one canned response
// and keeps the raw requests it received. For tests of reply handling; the
// fake cloud services cover the real protocols.
class CannedHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit CannedHttpServer(QObject* parent = nullptr);

    // status line text like "404 Not Found"; headers without the length.
    void setResponse(const QByteArray& statusLine, const QByteArray& body,
                     const QByteArray& contentType = "application/json", const QByteArray& extraHeaders = {});
    // Accept connections but never answer.
    void setHang(bool hang) { m_hang = hang; }
    // Close each connection once its request has arrived whole, answering nothing.
    void setCutBeforeAnswer(bool cut) { m_cut = cut; }
    QString baseUrl() const;
    QList<QByteArray> requests() const { return m_requests; }

private:
    void onNewConnection();

    QByteArray m_statusLine = "200 OK";
    QByteArray m_body;
    QByteArray m_contentType = "application/json";
    QByteArray m_extraHeaders;
    bool m_hang = false;
    bool m_cut = false;
    QList<QByteArray> m_requests;
};
