#pragma once

// A fake's own serving time: requests sent over a plain loopback socket, each
// in one write, answers read whole and dropped. A benchmark sets it beside an
// engine and its floor, so what the fake spends serving can be taken from both.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FakeCloud.h"

namespace bench {

struct PlainRequest
{
    QByteArray text;  // the whole request: line, headers and body
    int status = 200; // the status it must be answered with
};

// The request's path and query, encoded as the engine sends them.
inline QByteArray requestTarget(const FakeCloud::LoggedRequest& r)
{
    QByteArray query;
    for (const auto& item : r.query) {
        query += query.isEmpty() ? "?" : "&";
        query += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    return QUrl::toPercentEncoding(r.path, "/$") + query;
}

// The request as one HTTP/1.1 text, with the token and the given headers.
inline PlainRequest plainRequest(const FakeCloud::LoggedRequest& r, quint16 port, const QString& token,
                                 const QList<QPair<QByteArray, QByteArray>>& headers)
{
    PlainRequest p;
    p.status = r.status;
    p.text = r.method.toLatin1() + ' ' + requestTarget(r) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
             QByteArray::number(port) + "\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n";
    for (const auto& h : headers)
        p.text += h.first + ": " + h.second + "\r\n";
    if (!r.body.isEmpty() || r.method != QLatin1String("GET"))
        p.text += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    p.text += "\r\n" + r.body;
    return p;
}

namespace plain {

inline int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one answer from fd into buffer (body dropped); false on a broken
// answer or another status than `status`. *closes: the server ends the connection.
inline bool readAnswer(int fd, QByteArray& buffer, int status, bool* closes)
{
    char chunk[65536];
    auto fill = [&]() {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, int(got));
        return true;
    };
    int headerEnd;
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (!fill())
            return false;
    }
    const QByteArray head = buffer.left(headerEnd).toLower();
    buffer.remove(0, headerEnd + 4);
    if (!head.startsWith("http/1.1 " + QByteArray::number(status)))
        return false;
    *closes = head.contains("\r\nconnection: close");
    const int cl = head.indexOf("content-length:");
    if (cl >= 0) {
        const qint64 length = head.mid(cl + 15, head.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
        while (buffer.size() < length) {
            if (!fill())
                return false;
        }
        buffer.remove(0, int(length));
        return true;
    }
    if (!head.contains("transfer-encoding: chunked"))
        return false;
    while (true) {
        int lineEnd;
        while ((lineEnd = buffer.indexOf("\r\n")) < 0) {
            if (!fill())
                return false;
        }
        const int size = buffer.left(lineEnd).toInt(nullptr, 16);
        while (buffer.size() < lineEnd + 2 + size + 2) {
            if (!fill())
                return false;
        }
        buffer.remove(0, lineEnd + 2 + size + 2);
        if (size == 0)
            return true;
    }
}

} // namespace plain

// Milliseconds to send the requests one after the other and read their
// answers, over one connection while the fake keeps it open; -1 when one
// failed or was answered with another status.
inline double plainMs(const QList<PlainRequest>& requests, quint16 port)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray buffer;
    int fd = -1;
    bool ok = true;
    for (const PlainRequest& r : requests) {
        if (fd < 0 && (fd = plain::connectLoopback(port)) < 0) {
            ok = false;
            break;
        }
        bool closes = false;
        if (::send(fd, r.text.constData(), size_t(r.text.size()), 0) != r.text.size()
            || !plain::readAnswer(fd, buffer, r.status, &closes)) {
            ok = false;
            break;
        }
        if (closes) {
            ::close(fd);
            fd = -1;
            buffer.clear();
        }
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (fd >= 0)
        ::close(fd);
    return ok ? ms : -1;
}

} // namespace bench
