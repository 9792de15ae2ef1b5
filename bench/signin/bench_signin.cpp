// bench_signin [messages]
//
// Runs the engine in a child process with a private per-user folder and a
// sign-in waiting for its result, then, from this process, plays another
// program on the same machine: rounds of eight connections, each trying to
// send ten messages of about 63 KB whose objects repeat keys with object
// values, until [messages] (default 2,000) have been sent. Reports the
// child's peak resident memory (VmHWM) after the flood, beside the same
// engine left idle.
#include "../BenchTable.h"
#include "../Hermetic.h"
#include "../PeakMemory.h"
#include "HostileSignIn.h"
#include "TLogger.h"
#include "WCloudServer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// Given to each client socket as its origin, which the WebSocket handshake sends as the Origin
// header. It has the same scheme, host and port as Services/maker_base in the configuration main
// writes.
const char* kOrigin = "http://127.0.0.1:8765";

// Takes the web addresses the sign-in wants opened and drops them, so no browser starts.
// QDesktopServices calls open by its name, so it must stay a slot of a Q_OBJECT class.
class UrlSink : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl&) {}
};

// The engine: starts a sign-in, prints its port, prints its peak memory when
// a line arrives on standard input, then quits.
int runEngine(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Vorlane"));
    app.setApplicationName(QStringLiteral("Vorlane Rostella"));
    UrlSink sink;
    // Both handlers must be in place before start_authorization, and sink has to outlive their
    // use.
    QDesktopServices::setUrlHandler("https", &sink, "open");
    QDesktopServices::setUrlHandler("http", &sink, "open");
    WCloudServer* server = WCloudServer::shareInstance(nullptr);
    if (!server->initialization() || !server->start_authorization("bench@gmail.com", 1)) {
        std::fprintf(stderr, "engine: no sign-in started\n");
        return 2;
    }
    // The port it listens on is named in its log.
    int port = -1;
    const QDir logs(engineLogFolder());
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files)) {
        QFile log(logs.filePath(name));
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray text = log.readAll();
            // The last mention in a log wins, and a later file in the listing overrides an earlier
            // one. The 19 skipped is the length of the searched text; the number ends at the
            // carriage return, so "listening on port: 8765\r" gives 8765.
            const int at = text.lastIndexOf("listening on port: ");
            if (at >= 0)
                port = text.mid(at + 19).split('\r').first().trimmed().toInt();
        }
    }
    // The parent waits for this line. Standard output is a pipe here and therefore buffered, so
    // without the flush the line could stay in this process.
    std::printf("ready %d\n", port);
    std::fflush(stdout);
    // Waiting through the event loop keeps the engine serving its sockets until the parent writes.
    // End of input also triggers the report, so the child does not linger once the parent has
    // closed the pipe.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&]() {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0 || true) {
            std::printf("rss %ld\n", peakRssKb());
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}

// Polls done while running this process's events, without which neither the sockets nor the
// child's output would advance. A condition that already holds returns true at once; false means
// ms ran out.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Returns the number of messages assigned to connections, or -1 when a round does not end in time.
// A connection that fails still counts with its full share. For 100 messages the first round opens
// eight connections of ten, the second only two.
int flood(int port, int messages)
{
    const QString message = hostileSignInMessage();
    const int perRound = 8;
    const int perConnection = 10;
    int sent = 0;
    while (sent < messages) {
        std::vector<std::unique_ptr<QWebSocket>> clients;
        int finished = 0;
        for (int i = 0; i < perRound && sent < messages; ++i) {
            const int count = qMin(perConnection, messages - sent);
            sent += count;
            clients.emplace_back(new QWebSocket(kOrigin));
            QWebSocket* c = clients.back().get();
            // An error and a disconnect can both arrive for one connection. The copies of finish
            // share this flag, so the connection raises finished once; it lives on the heap until
            // the socket is destroyed.
            bool* counted = new bool(false);
            auto finish = [&finished, counted]() {
                if (!*counted) {
                    *counted = true;
                    ++finished;
                }
            };
            QObject::connect(c, &QWebSocket::connected, c, [c, count, &message]() {
                for (int m = 0; m < count; ++m)
                    c->sendTextMessage(message);
                // The close frame follows the messages: when it is answered,
                // the engine has read everything before it.
                c->close();
            });
            QObject::connect(c, &QWebSocket::disconnected, c, finish);
            QObject::connect(c, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), c,
                             [finish](QAbstractSocket::SocketError) { finish(); });
            QObject::connect(c, &QObject::destroyed, [counted]() { delete counted; });
            c->open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
        }
        // The last round may open fewer than eight connections, so the target is the number really
        // made.
        const int expected = int(clients.size());
        if (!waitFor([&]() { return finished >= expected; }, 600000)) {
            std::fprintf(stderr, "flood: connections did not end\n");
            return -1;
        }
    }
    return sent;
}

// A negative rssMb means no measurement was obtained; main turns that into a failing exit code.
struct Result
{
    double rssMb = -1;
    int sent = 0;
};

// Talks with the child in three lines: it answers "ready PORT", gets "report", and answers "rss
// KB". The flood, if asked for, runs between the first two, so the peak includes it.
Result runCase(bool attack, int messages, const QString& xdgData, const QString& ini)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdgData);
    env.insert("ROSTELLA_CONFIG", ini);
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // Keeps the child's error output out of the lines parsed below.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--engine"});
    Result r;
    // Also stops waiting when the child exits, so an early failure does not cost the full minute;
    // the last test tells a ready line from such an exit.
    if (!child.waitForStarted(30000)
        || !waitFor([&]() { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 60000)
        || !child.canReadLine()) {
        std::fprintf(stderr, "engine did not start: %s\n", child.readAllStandardError().right(2000).constData());
        return r;
    }
    const QByteArray ready = child.readLine().trimmed();
    const int port = ready.startsWith("ready ") ? ready.mid(6).toInt() : -1;
    if (attack) {
        if (port < 0) {
            std::fprintf(stderr, "no port of the sign-in range answers\n");
            child.kill();
            child.waitForFinished();
            return r;
        }
        // A failed flood stores -1 here, which cannot equal the requested count in main. The
        // memory is still read.
        r.sent = flood(port, messages);
    }
    child.write("report\n");
    waitFor([&]() { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 120000);
    const QByteArray line = child.readLine().trimmed();
    // The child reports kilobytes: "rss 51200" becomes 50 MB.
    if (line.startsWith("rss "))
        r.rssMb = line.mid(4).toDouble() / 1024.0;
    if (!child.waitForFinished(30000))
        child.kill();
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    // Decided before any application object exists, because runEngine creates its own
    // QGuiApplication and a process may hold only one.
    if (argc >= 2 && qstrcmp(argv[1], "--engine") == 0)
        return runEngine(argc, argv);

    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? QString(argv[1]).toInt() : 2000;
    QTemporaryDir dir;
    const QString ini = dir.filePath("Rostella.ini");
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(bench::loopbackIni({{"Services/maker_base", "http://127.0.0.1:8765/"},
                                          {"Services/google_client_id", "bench-client"}})) <= 0) {
        std::fprintf(stderr, "could not write the configuration\n");
        return 1;
    }
    // Writes out the buffered text before a child reads the file.
    file.close();

    // The cases run one after the other, each with its own data folder, so files the idle engine
    // leaves there do not carry over to the flooded one.
    const Result idle = runCase(false, 0, dir.filePath("idle"), ini);
    const Result attacked = runCase(true, messages, dir.filePath("attacked"), ini);
    bench::Table table({"sent"});
    table.add(QString("sign-in server peak memory in MB, %1 hostile messages of 63 KB, vs the idle engine")
                  .arg(attacked.sent),
              attacked.rssMb, idle.rssMb, "ratio <= 1.5", {QString::number(attacked.sent)});
    table.print();
    // Success means both peaks were read and every message was assigned; the ratio target does not
    // affect the exit code.
    return (idle.rssMb > 0 && attacked.rssMb > 0 && attacked.sent == messages) ? 0 : 1;
}

#include "bench_signin.moc"
