/*
 * Runs WNetServer::http_get_object against three local HTTP servers and checks the status it
 * returns, the JSON object it fills and the lines it logs. The servers share one set of routes and
 * differ in how they are reached: TLS with a matching certificate, TLS with a certificate for
 * another name, and plain HTTP. They start once in initTestCase and serve all rows, while the CA
 * bundle is configured anew for each row of the answers table. One route holds its answer back
 * until teardown, so teardown must release it before the servers are stopped.
 */
#include "CloudConstants.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "WNetServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Answers on its own thread, since the GET blocks the test's thread.
class ServerThread
{
public:
    // Takes over the server and binds it before the thread starts, so port() is valid as soon as
    // the constructor returns. If binding fails the port isn't positive and no thread is started;
    // the tests check for that.
    explicit ServerThread(std::unique_ptr<httplib::Server> server) : m_server(std::move(server))
    {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port > 0)
            m_thread = std::thread([this]() { m_server->listen_after_bind(); });
    }
    // stop() makes listen_after_bind() return, and the join then waits for the thread. Destroying
    // a std::thread that is still joinable would end the process.
    ~ServerThread()
    {
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_port; }
    httplib::Server& server() { return *m_server; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;
};

} // namespace

class TestNetGet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_env.reset(new TestEnv);
        QVERIFY(m_env->startEngine());
        QVERIFY2(m_pki.make(), qPrintable(m_pki.error()));

        auto good = std::make_unique<httplib::SSLServer>(m_pki.path("server.pem").toUtf8().constData(),
                                                         m_pki.path("server.key").toUtf8().constData());
        // False when the certificate or key could not be loaded, which would otherwise show up
        // later as puzzling connection failures.
        QVERIFY(good->is_valid());
        // The routes are registered before the server goes to its thread, so no request can arrive
        // while the handlers are being added.
        routes(*good);
        m_good.reset(new ServerThread(std::move(good)));
        QVERIFY(m_good->port() > 0);

        // Same routes and same address as the good server, so a different outcome can come only
        // from the certificate.
        auto wrongHost = std::make_unique<httplib::SSLServer>(m_pki.path("wronghost.pem").toUtf8().constData(),
                                                              m_pki.path("wronghost.key").toUtf8().constData());
        QVERIFY(wrongHost->is_valid());
        routes(*wrongHost);
        m_wrongHost.reset(new ServerThread(std::move(wrongHost)));
        QVERIFY(m_wrongHost->port() > 0);

        auto plain = std::make_unique<httplib::Server>();
        routes(*plain);
        m_plain.reset(new ServerThread(std::move(plain)));
        QVERIFY(m_plain->port() > 0);
    }
    void cleanupTestCase()
    {
        {
            // The flag is set under the mutex, so a handler can't check it, find it false and then
            // miss the notification. This has to precede m_good.reset(), which would otherwise
            // wait for the /hang handler until its 30 s are over.
            std::lock_guard<std::mutex> lock(m_hangMutex);
            m_releaseHang = true;
        }
        m_hangRelease.notify_all();
        m_good.reset();
        m_wrongHost.reset();
        m_plain.reset();
        ServiceConfig::reloadWithValuesForTesting({});
        m_env.reset();
    }
    // Runs after every row and puts the default timing back. The 1 s limit of
    // noAnswerInTimeGivesMinusOne would otherwise stay in the shared instance.
    void cleanup() { WNetServer::makeInstanceForTesting(NetTiming()); }

    void answers_data()
    {
        QTest::addColumn<QString>("server");   // good, wronghost, plain
        QTest::addColumn<QString>("caBundle"); // ca, otherca, or empty for the system store
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QByteArray>("expectedOut");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("200 JSON, test CA") << "good" << "ca" << "/object" << 200
                                           << QByteArray(R"({"code":200,"name":"Ann"})") << QString();
        QTest::newRow("bare path") << "good" << "ca" << "/echo" << 200 << QByteArray(R"({"target":"/echo"})")
                                   << QString();
        // The escapes %2B and %40 must reach the server as they are; decoding and encoding them
        // again could turn the plus sign into something else.
        QTest::newRow("query sent as given")
            << "good" << "ca" << "/echo?user_id=88-1-a%2Bb%40mail.example-12345-1" << 200
            << QByteArray(R"({"target":"/echo?user_id=88-1-a%2Bb%40mail.example-12345-1"})") << QString();
        QTest::newRow("404") << "good" << "ca" << "/missing" << 404 << QByteArray("{}")
                             << "Request failed, error: 404";
        // The server answers 200 here and for the array, yet the result is -1: a body that isn't a
        // JSON object counts as a failure.
        QTest::newRow("not JSON") << "good" << "ca" << "/text" << -1 << QByteArray("{}") << "Failed to parse JSON.";
        QTest::newRow("JSON array") << "good" << "ca" << "/array" << -1 << QByteArray("{}")
                                    << "Failed to parse JSON.";
        // Had the redirect been followed, /object would have given 200 and a filled object.
        QTest::newRow("302 returned") << "good" << "ca" << "/redirect" << 302 << QByteArray("{}")
                                      << "Request failed, error: 302";
        QTest::newRow("answer too large") << "good" << "ca" << "/big" << -1 << QByteArray("{}")
                                          << "Request failed, error: -1";
        // With no bundle the system's store decides, and it doesn't know the test CA.
        QTest::newRow("untrusted: system store") << "good" << QString() << "/object" << -1 << QByteArray("{}")
                                                 << "Request failed, error: -1";
        // This row also wants the verification error named in the log, not just the general -1.
        QTest::newRow("untrusted: other CA") << "good" << "otherca" << "/object" << -1 << QByteArray("{}")
                                             << "SSLServerVerification";
        // A configured bundle that is not there is named, and nothing is sent.
        QTest::newRow("bundle missing") << "good" << "missing" << "/object" << -1 << QByteArray("{}")
                                        << "the ca_bundle file " + m_pki.path("missing.pem")
                                               + " does not exist; nothing is sent";
        // The CA is the right one here, so the refusal rests on the host name alone.
        QTest::newRow("name does not match") << "wronghost" << "ca" << "/object" << -1 << QByteArray("{}")
                                             << "Request failed, error: -1";
        QTest::newRow("plain http on loopback") << "plain" << QString() << "/object" << 200
                                                << QByteArray(R"({"code":200,"name":"Ann"})") << QString();
        // Longer than the library's own read time-out of 5 s.
        QTest::newRow("slow answer within the limit") << "good" << "ca" << "/slow" << 200
                                                      << QByteArray(R"({"slow":true})") << QString();
    }
    void answers()
    {
        QFETCH(QString, server);
        QFETCH(QString, caBundle);
        QFETCH(QString, target);
        QFETCH(int, expected);
        QFETCH(QByteArray, expectedOut);
        QFETCH(QString, logLine);

        // "ca" becomes the path of ca.pem, and "missing" that of a file which isn't there. An
        // empty name gives an empty setting, which stands for the system store.
        ServiceConfig::reloadWithValuesForTesting(
            {{"Network/ca_bundle", caBundle.isEmpty() ? QString() : m_pki.path(caBundle + ".pem")}});
        const QString scheme = server == "plain" ? "http" : "https";
        const int port = server == "good" ? m_good->port() : server == "plain" ? m_plain->port() : m_wrongHost->port();
        // The target must be filled in last. It may contain %2B, and a later arg() would take the
        // %2 in it for a placeholder.
        const QUrl url(QString("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(target));
        const qint64 logStart = m_env->logText().size();

        QJsonObject out;
        QCOMPARE(WNetServer::shareInstance()->http_get_object(url, out), expected);
        // Compared as objects, so key order and spacing don't matter. The "{}" of the failing rows
        // means that out must stay empty.
        QCOMPARE(out, QJsonDocument::fromJson(expectedOut).object());

        const QString log = m_env->logText().mid(int(logStart));
        // The address is expected in the log without its query. The next check bites in the row
        // that sends user_id, which must not show up there.
        QVERIFY2(log.contains("http_get_object:: url:" + url.toString(QUrl::RemoveQuery)), qPrintable(log));
        QVERIFY2(!log.contains("user_id"), qPrintable(log));
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log));
    }

    void noAnswerInTimeGivesMinusOne()
    {
        ServiceConfig::reloadWithValuesForTesting({{"Network/ca_bundle", m_pki.path("ca.pem")}});
        // Keeps the default postWait and cuts the other limit to 1 s. The /hang route holds its
        // answer for up to 30 s, so the client gives up long before the server does.
        WNetServer::makeInstanceForTesting(NetTiming{NetTiming().postWait, std::chrono::seconds(1)});
        const qint64 logStart = m_env->logText().size();
        QJsonObject out;
        const QUrl url(QString("https://127.0.0.1:%1/hang").arg(m_good->port()));
        QCOMPARE(WNetServer::shareInstance()->http_get_object(url, out), -1);
        const QString log = m_env->logText().mid(int(logStart));
        QVERIFY2(log.contains("Request failed, error: -1"), qPrintable(log));
    }

    void otherSchemesRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("ftp") << "ftp://127.0.0.1:%1/object";
        QTest::newRow("no host") << "https:///object";
    }
    void otherSchemesRefused()
    {
        QFETCH(QString, address);
        QJsonObject out;
        // The ftp address gets the port of a server that is really listening, so the -1 isn't
        // merely a refused connection. The address without a host has no placeholder and is used
        // unchanged.
        const QUrl url(address.contains("%1") ? address.arg(m_plain->port()) : address);
        QCOMPARE(WNetServer::shareInstance()->http_get_object(url, out), -1);
        QVERIFY(out.isEmpty());
    }

private:
    // Called once for each server. The /hang handler captures this, so the servers must be gone
    // before the test object is; cleanupTestCase sees to that.
    void routes(httplib::Server& s)
    {
        s.Get("/object", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"code":200,"name":"Ann"})", "application/json");
        });
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Sends back the request target as received, undecoded and with its query, so a row
            // can compare it character by character.
            res.set_content(QJsonDocument(QJsonObject{{"target", QString::fromStdString(req.target)}})
                                .toJson(QJsonDocument::Compact)
                                .toStdString(),
                            "application/json");
        });
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("service busy", "text/plain");
        });
        s.Get("/array", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("[1,2]", "application/json");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/object"); });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // Well-formed JSON of a little over 2 MiB, so its size is the only reason to turn it
            // down.
            res.set_content("{\"pad\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}", "application/json");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // One second more than the library's default of 5 s, so the row passes only if the
            // client sets a longer limit of its own.
            std::this_thread::sleep_for(std::chrono::seconds(6));
            res.set_content(R"({"slow":true})", "application/json");
        });
        s.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(m_hangMutex);
            // The predicate covers spurious wake-ups and a release that came before the wait
            // began. The 30 s cap ends the handler even if nobody releases it.
            m_hangRelease.wait_for(lock, std::chrono::seconds(30), [this]() { return m_releaseHang; });
            res.set_content("{}", "application/json");
        });
    }

    QScopedPointer<TestEnv> m_env;
    TestPki m_pki;
    QScopedPointer<ServerThread> m_good;
    QScopedPointer<ServerThread> m_wrongHost;
    QScopedPointer<ServerThread> m_plain;
    // Guards m_releaseHang, which the test's thread sets and a server thread reads.
    std::mutex m_hangMutex;
    std::condition_variable m_hangRelease;
    bool m_releaseHang = false;
};

// Needs no GUI, so the test runs on a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestNetGet)
#include "tst_netget.moc"
