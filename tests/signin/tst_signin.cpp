#include "Completion.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtTest>

namespace {
const QString kMakerBase = "http://127.0.0.1:8765/";
const QString kOrigin = "http://127.0.0.1:8765";
const char* kAccessSentinel = "SENTINEL-ACCESS-7f3a";
const char* kRefreshSentinel = "SENTINEL-REFRESH-9c1d";

QJsonObject result(const QString& account, const QString& createdAt, const QJsonValue& actionCode = "7")
{
    return QJsonObject{{"authorize", "1"},
                       {"action_code", actionCode},
                       {"account", account},
                       {"access_token", kAccessSentinel},
                       {"refresh_token", kRefreshSentinel},
                       {"expiration", "3599"},
                       {"created_at", createdAt},
                       {"picture", ""},
                       {"name", "Test User"},
                       {"family_name", "User"},
                       {"given_name", "Test"},
                       {"cloud_id", "1"}};
}

QString nowText()
{
    return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
}
} // namespace

// Captures the consent page instead of opening a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestSignIn : public QObject
{
    Q_OBJECT

    // Starts a sign-in for the address and opens a client on the server's port.
    void connectClient(QWebSocket& client, const QString& email = "ann@gmail.com")
    {
        QVERIFY(m_server->start_authorization(email, 1));
        const int port = m_env->logText().section("on port: ", -1).section('\r', 0, 0).toInt();
        QSignalSpy connected(&client, &QWebSocket::connected);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
        QVERIFY(connected.wait(5000));
    }

private slots:
    void initTestCase()
    {
        m_signIn.ports = freeLoopbackPorts(16);
        QVERIFY2(m_signIn.ports.first != 0, "no free run of local ports");
        QDesktopServices::setUrlHandler("https", &m_catcher, "open");
        QDesktopServices::setUrlHandler("http", &m_catcher, "open");
    }

    void init()
    {
        m_env.reset(new TestEnv);
        ServiceConfig::reloadWithValuesForTesting({{"Services/maker_base", kMakerBase},
                                                   {"Services/google_client_id", "google-client.apps"},
                                                   {"Services/microsoft_client_id", "0000-ms-client"}});
        m_server = m_env->startEngine(testtiming::engine(), m_signIn);
        QVERIFY(m_server);
        m_catcher.urls.clear();
    }

    void cleanup()
    {
        m_env.reset();
        ServiceConfig::reloadWithValuesForTesting({});
    }

    void consentAddresses_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("cloudType");
        QTest::newRow("google") << "ann@gmail.com" << 1;
        QTest::newRow("google with +, & and -") << "a+b&c-d@gmail.com" << 1;
        QTest::newRow("microsoft") << "bob@outlook.com" << 7;
        QTest::newRow("microsoft with +") << "bob+x-y@hotmail.com" << 7;
    }

    void consentAddresses()
    {
        QFETCH(QString, email);
        QFETCH(int, cloudType);
        QVERIFY(m_server->start_authorization(email, 1));
        QCOMPARE(m_catcher.urls.size(), 1);
        const QUrl url = m_catcher.urls.first();
        const QUrlQuery q(url);
        auto item = [&q](const char* key) { return q.queryItemValue(key, QUrl::FullyDecoded); };

        QCOMPARE(item("redirect_uri"), kMakerBase + "API/receive_cloud_auth_notice");
        QCOMPARE(item("response_type"), QString("code"));
        QCOMPARE(item("prompt"), QString("consent"));
        if (cloudType == 1) {
            QCOMPARE(url.path(), QString("/o/oauth2/auth"));
            QCOMPARE(item("client_id"), QString("google-client.apps"));
            QCOMPARE(item("access_type"), QString("offline"));
            const QStringList scopes = item("scope").split(' ');
            QCOMPARE(scopes.size(), 4);
            QCOMPARE(scopes.last(), QString("openid"));
            QVERIFY(scopes.first().endsWith("/auth/contacts"));
        } else {
            QCOMPARE(url.path(), QString("/consumers/oauth2/v2.0/authorize"));
            QCOMPARE(item("client_id"), QString("0000-ms-client"));
            QCOMPARE(item("response_mode"), QString("query"));
            QCOMPARE(item("scope"), QString("contacts.ReadWrite openid offline_access user.ReadWrite "
                                            "MailboxSettings.ReadWrite People.Read"));
        }

        // The relay reads the state back: the port is the second field from the right.
        const QString state = item("state");
        QVERIFY(state.startsWith(QString("88-%1-").arg(cloudType)));
        const QStringList fields = state.split('-');
        QCOMPARE(fields.last(), QString("1"));
        const int port = fields.at(fields.size() - 2).toInt();
        QVERIFY(port >= m_signIn.ports.first && port <= m_signIn.ports.last);
        const QString emailBack = state.mid(QString("88-%1-").arg(cloudType).size(),
                                            state.size() - QString("88-%1-").arg(cloudType).size()
                                                - QString("-%1-1").arg(port).size());
        QCOMPARE(emailBack, email);
    }

    void unknownProviderOpensNothing()
    {
        QVERIFY(!m_server->start_authorization("no-at-sign", 1));
        QVERIFY(m_catcher.urls.isEmpty());
    }

    void unconfiguredSignInIsRefused()
    {
        ServiceConfig::reloadWithValuesForTesting({});
        QVERIFY(!m_server->start_authorization("ann@gmail.com", 1));
        QVERIFY(m_catcher.urls.isEmpty());
        QVERIFY(m_env->logText().contains("is not configured"));
    }

    void busyPortsAreSkippedAndThePortIsReused()
    {
        const int first = m_signIn.ports.first;
        QList<QTcpServer*> taken;
        for (int p = first; p < first + 6; ++p) {
            auto* s = new QTcpServer(this);
            taken << s;
            QVERIFY2(s->listen(QHostAddress::LocalHost, quint16(p)), qPrintable(QString::number(p)));
        }
        const QString expected = QString::number(first + 6);
        QVERIFY(m_server->start_authorization("ann@gmail.com", 1));
        const QString log = m_env->logText();
        QCOMPARE(log.count("is unavailable. Error:"), 6);
        QVERIFY(log.contains("WebSocket Server started listening on port: " + expected));

        QVERIFY(m_server->start_authorization("ann@gmail.com", 1));
        QVERIFY(m_env->logText().contains("WebSocket Server is already listening on port: " + expected));
        QCOMPARE(m_catcher.urls.size(), 2);
        for (const QUrl& url : m_catcher.urls)
            QVERIFY(QUrlQuery(url).queryItemValue("state", QUrl::FullyDecoded).endsWith("-" + expected + "-1"));
        qDeleteAll(taken);
    }

    void messages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("passLine");

        const QString t = nowText();
        auto text = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
        QJsonObject numberAuthorize = result("ann@gmail.com", t, "1");
        numberAuthorize["authorize"] = 1;
        QJsonObject denied = result("ann@gmail.com", t, "1");
        denied["authorize"] = "0";

        QTest::newRow("full pass") << text(result("ann@gmail.com", t, "1")) << true << 1
                                   << "get_all_contacts::params:";
        QTest::newRow("incremental pass") << text(result("ann@gmail.com", t, "2")) << true << 1
                                          << "check_token_isvaild.";
        QTest::newRow("action code as number") << text(result("ann@gmail.com", t, 2)) << true << 1 << "";
        QTest::newRow("other action code") << text(result("ann@gmail.com", t, "9")) << true << 1 << "";
        QTest::newRow("authorize as number") << text(numberAuthorize) << false << 0 << "";
        QTest::newRow("not granted") << text(denied) << false << 0 << "";
        QTest::newRow("another address") << text(result("eve@gmail.com", t, "1")) << false << 0 << "";
        QTest::newRow("not an object") << QByteArray("[\"SENTINEL-ACCESS-7f3a\"]") << false << 0 << "";
        QTest::newRow("truncated") << text(result("ann@gmail.com", t, "1")).left(90) << false << 0 << "";
    }

    void messages()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, accepted);
        QFETCH(int, rows);
        QFETCH(QString, passLine);

        QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
        QWebSocket client(kOrigin);
        connectClient(client, "Ann@Gmail.com");
        client.sendTextMessage(QString::fromUtf8(message));
        QVERIFY(done.wait(5000));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), accepted);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account").toInt(), rows);

        const QString log = m_env->logText();
        if (!passLine.isEmpty())
            QVERIFY2(log.contains(passLine), qPrintable(passLine));
        if (passLine != "get_all_contacts::params:")
            QVERIFY(!log.contains("get_all_contacts::params:"));
        if (passLine.isEmpty())
            QVERIFY(!log.contains("check_token_isvaild."));
        QVERIFY(!log.contains(kAccessSentinel));
        QVERIFY(!log.contains(kRefreshSentinel));
    }

    void sameResultTwiceIsRefusedTheSecondTime()
    {
        const QByteArray message =
            QJsonDocument(result("ann@gmail.com", nowText(), "9")).toJson(QJsonDocument::Compact);
        for (bool expected : {true, false}) {
            QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
            QWebSocket client(kOrigin);
            connectClient(client);
            client.sendTextMessage(QString::fromUtf8(message));
            QVERIFY(done.wait(5000));
            QCOMPARE(done.at(0).at(0).toBool(), expected);
        }
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account").toInt(), 1);
    }

    // A renewal while the browser is open stamps the row with this computer's
    // clock. The sign-in's own result, stamped by the relay's clock a little
    // behind, still answers the sign-in; a result older than the sign-in, or
    // the one stored before, does not.
    void resultAfterARenewal_data()
    {
        QTest::addColumn<int>("behindSecs");
        QTest::addColumn<bool>("replay");
        QTest::addColumn<bool>("stored");
        QTest::newRow("1 s behind the renewal") << 1 << false << true;
        QTest::newRow("60 s behind the renewal") << 60 << false << true;
        QTest::newRow("older than the sign-in") << 6 * 60 + 30 << false << false;
        QTest::newRow("the first result again") << 0 << true << false;
    }

    void resultAfterARenewal()
    {
        QFETCH(int, behindSecs);
        QFETCH(bool, replay);
        QFETCH(bool, stored);
        const auto send = [this](const QJsonObject& message) {
            QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
            QWebSocket client(kOrigin);
            connectClient(client);
            client.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
            return done.wait(5000) && done.count() == 1 && done.at(0).at(0).toBool();
        };
        const QJsonObject first = result("ann@gmail.com", nowText(), "9");
        QVERIFY(send(first));

        const QDateTime renewal = QDateTime::currentDateTime();
        QVERIFY(sqlExec("UPDATE Account SET access_token = 'renewed', created_at = ?",
                        {renewal.toString("yyyy-MM-ddTHH:mm:ss.zzz")}));
        QJsonObject second = result("ann@gmail.com", renewal.addSecs(-behindSecs).toString("yyyy-MM-dd HH:mm:ss"), "9");
        second["access_token"] = QString(kAccessSentinel) + "-second";
        QCOMPARE(send(replay ? first : second), stored);
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account").toInt(), 1);
        QCOMPARE(sqlScalar("SELECT access_token FROM Account").toString(),
                 stored ? QString(kAccessSentinel) + "-second" : QString("renewed"));
    }

    void resultWithoutPendingSignInIsRefused()
    {
        // Ann's sign-in has taken its result; now Bob's waits, and a newer
        // result for Ann is not one anybody waits for.
        QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
        {
            QWebSocket client(kOrigin);
            connectClient(client);
            client.sendTextMessage(QString::fromUtf8(
                QJsonDocument(result("ann@gmail.com", nowText(), "9")).toJson(QJsonDocument::Compact)));
            QVERIFY(done.wait(5000));
        }
        QWebSocket client(kOrigin);
        connectClient(client, "bob@gmail.com");
        QJsonObject newer = result("ann@gmail.com", QDateTime::currentDateTime().addSecs(5).toString("yyyy-MM-dd HH:mm:ss"), "9");
        client.sendTextMessage(QString::fromUtf8(QJsonDocument(newer).toJson(QJsonDocument::Compact)));
        QVERIFY(done.wait(5000));
        QCOMPARE(done.at(1).at(0).toBool(), false);
        QVERIFY(m_env->logText().contains("no sign-in is waiting for this result"));
    }

    // A result in another letter case is the pending sign-in's result, and
    // it signs in the stored account rather than adding a second one.
    void addressCaseDoesNotMakeASecondAccount()
    {
        QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
        const QStringList typed = {"ann@gmail.com", "Ann@Gmail.com"};
        const QStringList answered = {"ANN@gmail.com", "ann@GMAIL.com"};
        for (int i = 0; i < typed.size(); ++i) {
            QWebSocket client(kOrigin);
            connectClient(client, typed.at(i));
            const QString stamp = QDateTime::currentDateTime().addSecs(i).toString("yyyy-MM-dd HH:mm:ss");
            QJsonObject message = result(answered.at(i), stamp, "9");
            message["access_token"] = QString("%1-%2").arg(kAccessSentinel).arg(i);
            client.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
            QVERIFY(done.wait(5000));
            QCOMPARE(done.last().at(0).toBool(), true);
        }
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account").toInt(), 1);
    }

    // The relay's origin matches maker_base by scheme, host and port, with
    // the scheme's default port filled in on either side.
    void originsCompareSchemeHostAndPort_data()
    {
        QTest::addColumn<QString>("makerBase");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("read");
        QTest::newRow("explicit default port in the base") << "https://relay.example:443/" << "https://relay.example" << true;
        QTest::newRow("explicit default port in the origin") << "https://relay.example/" << "https://relay.example:443" << true;
        QTest::newRow("host letter case") << "https://Relay.Example/" << "https://relay.example" << true;
        QTest::newRow("loopback default port") << "http://127.0.0.1:80/" << "http://127.0.0.1" << true;
        QTest::newRow("other port") << "https://relay.example:8443/" << "https://relay.example" << false;
        QTest::newRow("other scheme") << "https://relay.example/" << "http://relay.example:443" << false;
        QTest::newRow("other host") << "https://relay.example/" << "https://relay.example.evil" << false;
        QTest::newRow("no origin") << "https://relay.example/" << "" << false;
    }

    void originsCompareSchemeHostAndPort()
    {
        QFETCH(QString, makerBase);
        QFETCH(QString, origin);
        QFETCH(bool, read);
        ServiceConfig::reloadWithValuesForTesting(
            {{"Services/maker_base", makerBase}, {"Services/google_client_id", "google-client.apps"}});
        QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
        QWebSocket client(origin);
        connect(&client, &QWebSocket::connected, &client, [&client]() {
            client.sendTextMessage(QString::fromUtf8(
                QJsonDocument(result("ann@gmail.com", nowText(), "9")).toJson(QJsonDocument::Compact)));
        });
        QVERIFY(m_server->start_authorization("ann@gmail.com", 1));
        const int port = m_env->logText().section("on port: ", -1).section('\r', 0, 0).toInt();
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
        if (read) {
            QVERIFY(done.wait(5000));
            QCOMPARE(done.at(0).at(0).toBool(), true);
        } else {
            QTRY_VERIFY(m_env->logText().contains("closed unread"));
            QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(done.count(), 0);
        }
    }

    void foreignOriginIsClosedUnread()
    {
        QVERIFY(m_server->start_authorization("ann@gmail.com", 1));
        const int port = m_env->logText().section("on port: ", -1).section('\r', 0, 0).toInt();
        QSignalSpy done(m_server, &WCloudServer::onAuthorizedCompleted);
        QWebSocket client("http://evil.example");
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
        client.sendTextMessage(QString::fromUtf8(
            QJsonDocument(result("ann@gmail.com", nowText(), "9")).toJson(QJsonDocument::Compact)));
        QVERIFY(disconnected.wait(5000));
        QVERIFY(completion::exactly(done, 0));
        QCOMPARE(sqlScalar("SELECT COUNT(*) FROM Account").toInt(), 0);
        QVERIFY(m_env->logText().contains("closed unread"));
        QVERIFY(!m_env->logText().contains(kAccessSentinel));
    }

private:
    QScopedPointer<TestEnv> m_env;
    WCloudServer* m_server = nullptr;
    UrlCatcher m_catcher;
    WebSocketLimits m_signIn;
};

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
