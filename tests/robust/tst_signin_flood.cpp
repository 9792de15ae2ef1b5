// The local sign-in server under attack by another program on this machine:
// messages whose objects repeat keys, many messages on one connection, many
// connections, connections that send nothing, and connections after the
// sign-in has ended.
#include "HostileSignIn.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "WebSocketServer.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Handed to the configuration in init() before the engine starts. kOrigin repeats its scheme, host
// and port, so change the two together: the tests that go through the engine set no allowed origin
// themselves.
const QString kMakerBase = "http://127.0.0.1:8765/";
// The Origin header the test clients send. An origin has no path, hence no slash at the end.
const QString kOrigin = "http://127.0.0.1:8765";

// Builds the message of a successful sign-in. Every value is a string, the numbers too, and
// created_at is taken at the moment of the call so that the message does not age.
QByteArray signInResult(const QString& account)
{
    const QJsonObject o{{"authorize", "1"},
                        {"action_code", "9"},
                        {"account", account},
                        {"access_token", "SENTINEL-ACCESS-51d2"},
                        {"refresh_token", "SENTINEL-REFRESH-8a0e"},
                        {"expiration", "3599"},
                        {"created_at", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")},
                        {"cloud_id", "1"}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Takes the place of the desktop's browser, so that starting a sign-in opens no window. Qt finds
// the slot by its name at run time, so "open" in initTestCase() must match it.
class UrlSink : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl&) {}
};

} // namespace

// The tests work at two levels. Some start a sign-in through the engine and watch
// onAuthorizedCompleted, the log and the Account table; the others build a WebSocketServer of
// their own, to set one limit and ask the server about its state.
class TestSignInFlood : public QObject
{
    Q_OBJECT

    int startSignIn()
    {
        // 0 stands for failure, which is why callers check for a port above 0 before they connect.
        if (!m_server->start_authorization("ann@gmail.com", 1))
            return 0;
        // The port is known only from the log. Index -1 takes the text after the last "on port: ",
        // and the second section cuts it at the carriage return: "on port: 50123\r\n" gives 50123.
        // Text that is no number gives 0.
        return m_env->logText().section("on port: ", -1).section('\r', 0, 0).toInt();
    }

    static bool nothingListensOn(int port)
    {
        QTcpSocket probe;
        QSignalSpy failed(&probe, &QAbstractSocket::errorOccurred);
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        // Only an outright refusal counts. A connection that succeeds raises no error, so the wait
        // runs out after five seconds and the answer is false.
        return failed.wait(5000) && probe.error() == QAbstractSocket::ConnectionRefusedError;
    }

    static QUrl address(int port) { return QUrl(QString("ws://127.0.0.1:%1").arg(port)); }

private slots:
    void initTestCase()
    {
        // URL handlers hold for the whole process, so setting them once covers every test.
        QDesktopServices::setUrlHandler("https", &m_sink, "open");
        QDesktopServices::setUrlHandler("http", &m_sink, "open");
    }

    void init()
    {
        m_env.reset(new TestEnv);
        // The values must be in place before startEngine().
        ServiceConfig::reloadWithValuesForTesting(
            {{"Services/maker_base", kMakerBase}, {"Services/google_client_id", "google-client.apps"}});
        m_server = m_env->startEngine();
        QVERIFY(m_server);
    }

    void cleanup()
    {
        m_env.reset();
        ServiceConfig::reloadWithValuesForTesting({});
    }

    // Only the first message of a connection is read; the connection is closed
    // after it, and a repeated key keeps the message from being parsed at all.
    void oneMessagePerConnection()
    {
        const int port = startSignIn();
        QVERIFY(port > 0);
        QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
        QWebSocket client(kOrigin);
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        // All five messages are queued as soon as the connection opens, so the later ones are
        // already on their way when the server closes it.
        connect(&client, &QWebSocket::connected, &client, [&client]() {
            for (int i = 0; i < 5; ++i)
                client.sendTextMessage(hostileSignInMessage());
        });
        client.open(address(port));
        QVERIFY(disconnected.wait(10000));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), false);
        // Five were sent, one was read.
        QCOMPARE(m_env->logText().count("Received from web client:"), 1);
        QVERIFY(m_env->logText().contains("not a JSON object"));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account").toInt(), 0);
    }

    // Connections that send nothing cannot keep the relay out: at the cap the
    // one that has waited longest is closed unread and the newest is read.
    void idleConnectionsMakeRoomForTheNewest()
    {
        WebSocketServer::Limits limits;
        // The cap alone is under test here, not the read deadline.
        limits.readDeadlineMs = 60 * 1000;
        WebSocketServer server(nullptr, limits);
        server.setAllowedOrigin(kOrigin);
        QVERIFY(server.startListening());
        QSignalSpy received(&server, &WebSocketServer::onReceivedWebMessage);

        std::vector<std::unique_ptr<QWebSocket>> idle;
        std::vector<std::unique_ptr<QSignalSpy>> closed;
        for (int i = 0; i < limits.maxConnections; ++i) {
            idle.emplace_back(new QWebSocket(kOrigin));
            closed.emplace_back(new QSignalSpy(idle.back().get(), &QWebSocket::disconnected));
            QSignalSpy connected(idle.back().get(), &QWebSocket::connected);
            idle.back()->open(address(server.port()));
            QVERIFY(connected.wait(5000));
            // Waiting for the server's own count fixes the order of arrival: idle[0] is certain to
            // be the oldest. The client's connected signal alone would not show that the server
            // has counted it.
            QTRY_COMPARE(server.openConnections(), i + 1);
        }

        QWebSocket relay(kOrigin);
        connect(&relay, &QWebSocket::connected, &relay,
                [&relay]() { relay.sendTextMessage(QString::fromUtf8(signInResult("ann@gmail.com"))); });
        relay.open(address(server.port()));
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toJsonObject().value("account").toString(), QString("ann@gmail.com"));
        QTRY_COMPARE(closed.at(0)->count(), 1);
        // Just one connection makes room; the others must stay open.
        for (size_t i = 1; i < closed.size(); ++i)
            QCOMPARE(closed.at(i)->count(), 0);
        // With a cap of N, the N idle connections and the relay make N + 1. The oldest was closed
        // to make room and the relay after its message, which leaves N - 1.
        QTRY_COMPARE(server.openConnections(), limits.maxConnections - 1);
        QVERIFY(m_env->logText().contains("the oldest closed unread"));
    }

    void silentConnectionsAreClosedInTime()
    {
        // The relay sends at once: the program waits a second or two, not longer.
        QVERIFY(WebSocketServer::Limits().readDeadlineMs <= 2000);
        WebSocketServer::Limits limits;
        // Short enough to keep the test quick; the default was checked above.
        limits.readDeadlineMs = 200;
        WebSocketServer server(nullptr, limits);
        server.setAllowedOrigin(kOrigin);
        QVERIFY(server.startListening());
        QWebSocket client(kOrigin);
        QSignalSpy closed(&client, &QWebSocket::disconnected);
        client.open(address(server.port()));
        QVERIFY(closed.wait(5000));
        // Compared without a retry: by the time the client sees the close, the server must have
        // stopped counting the connection.
        QCOMPARE(server.openConnections(), 0);
        // Dropping a silent client must not end the wait for the real one.
        QVERIFY(server.isListening());
    }

    void listeningEndsWithTheWindow()
    {
        WebSocketServer::Limits limits;
        limits.listenWindowMs = 200;
        WebSocketServer server(nullptr, limits);
        server.setAllowedOrigin(kOrigin);
        QSignalSpy expired(&server, &WebSocketServer::listeningExpired);
        QVERIFY(server.startListening());
        // Kept now, because port() is 0 once listening has ended.
        const quint16 port = server.port();
        QVERIFY(expired.wait(5000));
        QVERIFY(!server.isListening());
        QCOMPARE(server.port(), quint16(0));

        // A real connection attempt, beside what the server says of itself.
        QVERIFY(nothingListensOn(port));
    }

    // Once the result of the sign-in has arrived, nothing listens any more.
    void listeningEndsWithTheResult()
    {
        const int port = startSignIn();
        QVERIFY(port > 0);
        QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
        QWebSocket client(kOrigin);
        QSignalSpy connected(&client, &QWebSocket::connected);
        client.open(address(port));
        QVERIFY(connected.wait(5000));
        client.sendTextMessage(QString::fromUtf8(signInResult("ann@gmail.com")));
        QVERIFY(done.wait(5000));
        QCOMPARE(done.at(0).at(0).toBool(), true);

        // The port is tried anew, since the accepted connection says nothing about whether others
        // still get in.
        QVERIFY(nothingListensOn(port));
    }

    // 2,000 hostile messages from many connections, each of which tries to
    // send ten: every connection ends closed, at most one message of each is
    // read, and the real result still gets through afterwards.
    void floodOfHostileMessages()
    {
        const int port = startSignIn();
        QVERIFY(port > 0);
        QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
        const QString message = hostileSignInMessage();
        // 25 rounds of 8 connections make 200, and 10 messages on each make 2,000.
        const int rounds = 25;
        const int perRound = 8;
        const int perConnection = 10;
        int opened = 0;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<QWebSocket>> clients;
            int closedCount = 0;
            for (int i = 0; i < perRound; ++i) {
                clients.emplace_back(new QWebSocket(kOrigin));
                QWebSocket* c = clients.back().get();
                connect(c, &QWebSocket::connected, c, [c, &message]() {
                    for (int m = 0; m < perConnection; ++m)
                        c->sendTextMessage(message);
                });
                connect(c, &QWebSocket::disconnected, c, [&closedCount]() { ++closedCount; });
                c->open(address(port));
                ++opened;
            }
            // The next round starts only when all eight are closed, so no more than eight of these
            // clients are open at once.
            QTRY_COMPARE_WITH_TIMEOUT(closedCount, perRound, 20000);
        }
        QCOMPARE(opened * perConnection, 2000);
        QTRY_VERIFY(done.count() <= opened);
        for (const QList<QVariant>& call : qAsConst(done))
            QCOMPARE(call.at(0).toBool(), false);
        // At most 200 of the 2,000 messages may have been read, one for each connection.
        QVERIFY(m_env->logText().count("Received from web client:") <= opened);

        // The same port as before the flood: failed messages must not have ended the sign-in.
        QWebSocket relay(kOrigin);
        QSignalSpy connected(&relay, &QWebSocket::connected);
        relay.open(address(port));
        QVERIFY(connected.wait(5000));
        // Drops the failures reported during the flood, so that the wait below ends on a new
        // report.
        done.clear();
        relay.sendTextMessage(QString::fromUtf8(signInResult("ann@gmail.com")));
        QTRY_VERIFY(!done.isEmpty());
        QCOMPARE(done.last().at(0).toBool(), true);
        // The one row comes from the real result; the flood left none.
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account").toInt(), 1);
    }

private:
    QScopedPointer<TestEnv> m_env;
    WCloudServer* m_server = nullptr;
    UrlSink m_sink;
};

// QDesktopServices belongs to Qt Gui, so this test runs with a GUI application object.
QTEST_MAIN(TestSignInFlood)
#include "tst_signin_flood.moc"
