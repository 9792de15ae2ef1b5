#pragma once

// A benchmark's fake services in a process of their own, so that serving the
// engine's calls and its floor's calls takes nothing from the benchmark's own
// process (its CPU time, its heap, its threads' scheduling) and both sides
// meet the same server. FakeProcess forks that process first thing in main,
// before the benchmark starts any thread, and drives its fakes over a socket
// pair: each RemoteFake call is one message and one answer. The fakes listen
// on 127.0.0.1 as in-process ones do.
//
//   int main(int argc, char** argv) {
//       bench::FakeProcess fakes(2);           // before QCoreApplication
//       QCoreApplication app(argc, argv);
//       bench::RemoteFake& fake = fakes.fake(0);
//       ...

#include "FakeCloud.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace fakeprocess {

inline bool readAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

inline bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // A peer that is gone is an error to report, not a SIGPIPE that ends
        // the process without a word.
        const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

// One message: its length, then its bytes.
inline bool send(int fd, const QByteArray& message)
{
    const quint32 size = quint32(message.size());
    return writeAll(fd, reinterpret_cast<const char*>(&size), sizeof size)
           && writeAll(fd, message.constData(), size_t(message.size()));
}

inline bool receive(int fd, QByteArray* message)
{
    quint32 size = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&size), sizeof size))
        return false;
    message->resize(int(size));
    return readAll(fd, message->data(), size);
}

inline QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
inline QJsonObject object(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

inline QDataStream& operator<<(QDataStream& s, const FakeCloud::LoggedRequest& r)
{
    return s << int(r.service) << r.method << r.path << r.query << r.headers << r.body << r.status;
}

inline QDataStream& operator>>(QDataStream& s, FakeCloud::LoggedRequest& r)
{
    int service = 0;
    s >> service >> r.method >> r.path >> r.query >> r.headers >> r.body >> r.status;
    r.service = FakeCloud::Service(service);
    return s;
}

// Carries out one call on the fakes; its answer.
inline QByteArray serve(std::vector<std::unique_ptr<FakeCloud>>& fakes, const QByteArray& message)
{
    QDataStream in(message);
    QString op;
    int index = 0;
    in >> op >> index;
    QByteArray answer;
    QDataStream out(&answer, QIODevice::WriteOnly);
    if (index < 0 || index >= int(fakes.size()))
        return answer;
    FakeCloud& f = *fakes[size_t(index)];
    QString email, id;
    QByteArray body;
    int number = 0;
    if (op == "ports") {
        for (int s = 0; s < FakeCloud::ServiceCount; ++s)
            out << f.port(FakeCloud::Service(s)) << f.baseUrl(FakeCloud::Service(s));
        out << f.peopleApiBase() << f.graphBase();
    } else if (op == "defaultPhotos") {
        bool on = false;
        in >> on;
        f.setGoogleDefaultPhotos(on);
    } else if (op == "addAccount") {
        in >> email >> number;
        const FakeCloud::AccountTokens t = f.addAccount(email, number);
        out << t.accessToken << t.refreshToken;
    } else if (op == "tokens") {
        in >> email;
        const FakeCloud::AccountTokens t = f.tokens(email);
        out << t.accessToken << t.refreshToken;
    } else if (op == "addGooglePerson") {
        in >> email >> body;
        out << f.addGooglePerson(email, object(body));
    } else if (op == "addGraphContact") {
        in >> email >> body;
        out << f.addGraphContact(email, object(body));
    } else if (op == "googlePerson") {
        in >> email >> id;
        out << json(f.googlePerson(email, id));
    } else if (op == "liveContacts") {
        in >> email;
        QList<QByteArray> list;
        for (const QJsonObject& o : f.liveContacts(email))
            list << json(o);
        out << list;
    } else if (op == "requests") {
        in >> number;
        const QList<FakeCloud::LoggedRequest> list = f.requests(FakeCloud::Service(number));
        out << quint32(list.size());
        for (const FakeCloud::LoggedRequest& r : list)
            out << r;
    } else if (op == "clearRequests") {
        f.clearRequests();
    }
    return answer;
}

} // namespace fakeprocess

// One fake of the other process, with the part of FakeCloud's interface the
// benchmarks use.
class RemoteFake
{
public:
    RemoteFake(int fd, int index) : m_fd(fd), m_index(index)
    {
        QDataStream in(call("ports"));
        for (int s = 0; s < FakeCloud::ServiceCount; ++s)
            in >> m_ports[s] >> m_bases[s];
        in >> m_peopleApiBase >> m_graphBase;
    }

    quint16 port(FakeCloud::Service service) const { return m_ports[service]; }
    QString baseUrl(FakeCloud::Service service) const { return m_bases[service]; }
    QString peopleApiBase() const { return m_peopleApiBase; }
    QString graphBase() const { return m_graphBase; }

    void setGoogleDefaultPhotos(bool on) { call("defaultPhotos", on); }
    FakeCloud::AccountTokens addAccount(const QString& email, int cloudType)
    {
        return tokensFrom(call("addAccount", email, cloudType));
    }
    FakeCloud::AccountTokens tokens(const QString& email) { return tokensFrom(call("tokens", email)); }
    QString addGooglePerson(const QString& email, const QJsonObject& person)
    {
        return text(call("addGooglePerson", email, fakeprocess::json(person)));
    }
    QString addGraphContact(const QString& email, const QJsonObject& contact)
    {
        return text(call("addGraphContact", email, fakeprocess::json(contact)));
    }
    QJsonObject googlePerson(const QString& email, const QString& resourceName)
    {
        QByteArray body;
        QDataStream in(call("googlePerson", email, resourceName));
        in >> body;
        return fakeprocess::object(body);
    }
    QList<QJsonObject> liveContacts(const QString& email)
    {
        QList<QByteArray> list;
        QDataStream in(call("liveContacts", email));
        in >> list;
        QList<QJsonObject> out;
        for (const QByteArray& o : list)
            out << fakeprocess::object(o);
        return out;
    }
    QList<FakeCloud::LoggedRequest> requests(FakeCloud::Service service)
    {
        QDataStream in(call("requests", int(service)));
        quint32 count = 0;
        in >> count;
        QList<FakeCloud::LoggedRequest> out;
        for (quint32 i = 0; i < count; ++i) {
            FakeCloud::LoggedRequest r;
            fakeprocess::operator>>(in, r);
            out << r;
        }
        return out;
    }
    void clearRequests() { call("clearRequests"); }

private:
    template <typename... Args>
    QByteArray call(const QString& op, const Args&... args)
    {
        QByteArray message;
        {
            QDataStream out(&message, QIODevice::WriteOnly);
            out << op << m_index;
            (void)std::initializer_list<int>{((out << args), 0)...};
        }
        QByteArray answer;
        if (!fakeprocess::send(m_fd, message) || !fakeprocess::receive(m_fd, &answer)) {
            std::fprintf(stderr, "the fakes' process is gone\n");
            std::exit(1);
        }
        return answer;
    }
    static QString text(const QByteArray& answer)
    {
        QString s;
        QDataStream in(answer);
        in >> s;
        return s;
    }
    static FakeCloud::AccountTokens tokensFrom(const QByteArray& answer)
    {
        FakeCloud::AccountTokens t;
        QDataStream in(answer);
        in >> t.accessToken >> t.refreshToken;
        return t;
    }

    int m_fd;
    int m_index;
    quint16 m_ports[FakeCloud::ServiceCount] = {};
    QString m_bases[FakeCloud::ServiceCount];
    QString m_peopleApiBase, m_graphBase;
};

class FakeProcess
{
public:
    // Forks the process serving `count` fakes made with `options`. Call it
    // before any thread or QCoreApplication exists: the child is a copy of
    // this process as it is at that moment.
    explicit FakeProcess(int count, const FakeCloud::Options& options = FakeCloud::Options())
    {
        int fds[2];
        // Close-on-exec: a program the benchmark starts must not hold the
        // socket open, or the fakes' process would outlive the benchmark.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            std::perror("socketpair");
            std::exit(1);
        }
        m_child = ::fork();
        if (m_child < 0) {
            std::perror("fork");
            std::exit(1);
        }
        if (m_child == 0) {
            ::close(fds[0]);
            serveUntilClosed(fds[1], count, options);
        }
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~FakeProcess()
    {
        m_fakes.clear();
        ::close(m_fd);
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    FakeProcess(const FakeProcess&) = delete;
    FakeProcess& operator=(const FakeProcess&) = delete;

    RemoteFake& fake(int index)
    {
        while (int(m_fakes.size()) <= index)
            m_fakes.push_back(std::make_unique<RemoteFake>(m_fd, int(m_fakes.size())));
        return *m_fakes[size_t(index)];
    }

private:
    [[noreturn]] static void serveUntilClosed(int fd, int count, const FakeCloud::Options& options)
    {
        int argc = 1;
        char name[] = "fakes";
        char* argv[] = {name, nullptr};
        {
            QCoreApplication app(argc, argv);
            std::vector<std::unique_ptr<FakeCloud>> fakes;
            for (int i = 0; i < count; ++i)
                fakes.push_back(std::make_unique<FakeCloud>(options));
            QByteArray message;
            while (fakeprocess::receive(fd, &message)) {
                if (!fakeprocess::send(fd, fakeprocess::serve(fakes, message)))
                    break;
            }
        }
        ::_exit(0);
    }

    int m_fd = -1;
    pid_t m_child = -1;
    std::vector<std::unique_ptr<RemoteFake>> m_fakes;
};

} // namespace bench
