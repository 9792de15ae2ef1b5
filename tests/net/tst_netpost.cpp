/*
 * Calls WNetServer::postForm() against a local canned HTTP server and checks the returned number,
 * the JSON object handed back and, in some tests, what reached the engine log. answers() runs
 * through the kinds of reply, formValuesArriveIntact() decodes the raw request the server
 * recorded, and two more tests cover a silent server and a port with no listener. The tests share
 * one engine and its growing log, so a test notes the log's size first and reads only what was
 * added. The WNetServer instance is shared too, and is replaced after each test because one of
 * them installs its own time-out.
 */
#include "CannedHttpServer.h"
#include "TestEnv.h"
#include "WNetServer.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

namespace {

// The body begins after the first blank line, whose four bytes "\r\n\r\n" are skipped. The caller
// must pass a complete request: without a blank line indexOf() gives -1 and the result would start
// at byte 3.
QByteArray requestBody(const QByteArray& raw)
{
    return raw.mid(raw.indexOf("\r\n\r\n") + 4);
}

// Looks only at the part before the blank line, so a colon in the body cannot match. Names are
// compared without regard to case, the first match wins, and an absent header gives an empty
// array.
QByteArray requestHeader(const QByteArray& raw, const QByteArray& name)
{
    // Splitting at '\n' leaves a '\r' at the end of a line; trimmed() takes it off the value.
    for (const QByteArray& line : raw.left(raw.indexOf("\r\n\r\n")).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Qt's warnings while one is installed (a read of a reply already closed, say).
QStringList g_warnings;
// Must be set while keepWarnings() is installed, since that function calls it without a null
// check.
QtMessageHandler g_previousHandler = nullptr;

// Collects warnings only, but passes messages of every type on, so the test library still reports
// them as usual.
void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
    g_previousHandler(type, context, text);
}

} // namespace

class TestNetPost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // If this setup fails, QtTest runs none of the test functions, so they can use m_env
        // without a check.
        m_env.reset(new TestEnv);
        QVERIFY(m_env->startEngine());
    }
    void cleanupTestCase() { m_env.reset(); }
    // Also runs after each data row. A fresh instance with default timing keeps the time-out of
    // noAnswerInTimeGivesTwo() from reaching the next test.
    void cleanup() { WNetServer::makeInstanceForTesting(NetTiming()); }

    // The rows fix the meaning of the result: 200 for a 200 answer that was read, 1 for a refused
    // refresh token, 2 for the other failures. An expectedOut of "{}" means that the object stays
    // empty.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("extraHeaders");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QByteArray>("expectedOut");
        // Left empty when no particular text is expected; the search for secrets in the log is
        // made all the same.
        QTest::addColumn<QString>("logLine");

        QTest::newRow("granted") << QByteArray("200 OK")
                                 << QByteArray(R"({"access_token":"at-secret-1","expires_in":3599})") << QByteArray()
                                 << 200 << QByteArray(R"({"access_token":"at-secret-1","expires_in":3599})")
                                 << QString();
        // The error name decides, not just the failing status: invalid_grant gives 1, while
        // invalid_client in the next row gives 2. Both rows still hand the error object back to
        // the caller.
        QTest::newRow("invalid_grant") << QByteArray("400 Bad Request")
                                       << QByteArray(R"({"error":"invalid_grant","error_description":"revoked"})")
                                       << QByteArray() << 1
                                       << QByteArray(R"({"error":"invalid_grant","error_description":"revoked"})")
                                       << "Refresh token expired or revoked. Prompting user to re-login.";
        QTest::newRow("other OAuth error")
            << QByteArray("401 Unauthorized") << QByteArray(R"({"error":"invalid_client"})") << QByteArray() << 2
            << QByteArray(R"({"error":"invalid_client"})") << "statusCode=401";
        // The result stays 200 although nothing could be parsed, so a caller has to look into the
        // object as well as at the number.
        QTest::newRow("200 not JSON") << QByteArray("200 OK") << QByteArray("<html>busy</html>") << QByteArray()
                                      << 200 << QByteArray("{}") << "Invalid JSON response received.";
        // This body is valid JSON, but an array cannot fill a QJsonObject, so it is treated like
        // unreadable text.
        QTest::newRow("200 JSON array") << QByteArray("200 OK") << QByteArray("[1,2]") << QByteArray() << 200
                                        << QByteArray("{}") << "Invalid JSON response received.";
        QTest::newRow("server error") << QByteArray("500 Internal Server Error") << QByteArray() << QByteArray() << 2
                                      << QByteArray("{}") << "statusCode=500";
        // The form holds the client secret: it is not sent on to another address.
        QTest::newRow("redirect not followed")
            << QByteArray("302 Found") << QByteArray() << QByteArray("Location: http://127.0.0.1:9/elsewhere\r\n")
            << 2 << QByteArray("{}") << "statusCode=302";
        // The body is 2,097,152 bytes of padding plus 10 bytes of JSON around it, 2,097,162 in
        // all. It is well formed and comes with status 200, so only its size can lead to the
        // result 2.
        QTest::newRow("answer too large")
            << QByteArray("200 OK") << QByteArray("{\"pad\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}")
            << QByteArray() << 2 << QByteArray("{}") << "postForm: the answer is larger than";
    }
    void answers()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, extraHeaders);
        QFETCH(int, expected);
        QFETCH(QByteArray, expectedOut);
        QFETCH(QString, logLine);

        CannedHttpServer server;
        server.setResponse(statusLine, body, "application/json", extraHeaders);
        // Earlier rows wrote to the same log; without this offset their lines could satisfy or
        // break the checks below.
        const qint64 logStart = m_env->logText().size();

        QUrlQuery fields;
        fields.addQueryItem("grant_type", "refresh_token");
        fields.addQueryItem("refresh_token", "rt-secret-2");
        QJsonObject out;
        // The query value in the address is looked for in the log too, so a logged address must
        // not show it.
        const int result = WNetServer::shareInstance()->postForm(QUrl(server.baseUrl() + "token?user_id=lookup-key"),
                                                                 fields, out);
        QCOMPARE(result, expected);
        QCOMPARE(out, QJsonDocument::fromJson(expectedOut).object());
        // One call makes one request, so a failed answer is not tried again behind the caller's
        // back.
        QCOMPARE(server.requests().size(), 1);

        const QString log = m_env->logText().mid(int(logStart));
        if (!logLine.isEmpty())
            QVERIFY2(log.contains(logLine), qPrintable(log));
        for (const char* secret : {"at-secret-1", "rt-secret-2", "lookup-key"})
            QVERIFY2(!log.contains(secret), qPrintable(log));
    }

    // Each value holds something that form encoding can damage. In the first, a bare "&" or "="
    // would split the pair and a bare "+" would be read as a blank.
    void formValuesArriveIntact_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("reserved characters") << "1//0g+a/b=c&d=e";
        // The text "%20" is part of the value here, so it has to travel as "%2520"; sent as it
        // stands, it would be decoded to a blank.
        QTest::newRow("spaces and percent") << "a b%20c%";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Zoë–ß");
        QTest::newRow("empty") << QString();
    }
    void formValuesArriveIntact()
    {
        QFETCH(QString, value);
        CannedHttpServer server;
        server.setResponse("200 OK", "{}");

        QUrlQuery fields;
        fields.addQueryItem("client_id", "id+1");
        fields.addQueryItem("refresh_token", value);
        fields.addQueryItem("grant_type", "refresh_token");
        QJsonObject out;
        QCOMPARE(WNetServer::shareInstance()->postForm(QUrl(server.baseUrl() + "token"), fields, out), 200);
        QCOMPARE(server.requests().size(), 1);

        const QByteArray raw = server.requests().first();
        QVERIFY(raw.startsWith("POST /token "));
        QCOMPARE(requestHeader(raw, "Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        const QByteArray body = requestBody(raw);
        // A form decoder reads "+" as a blank: the body must carry none.
        QVERIFY2(!body.contains('+') && !body.contains(' '), body.constData());

        QList<QPair<QString, QString>> received;
        for (const QByteArray& pair : body.split('&')) {
            const QList<QByteArray> parts = pair.split('=');
            // An unescaped "=" inside a value would give three parts. An empty value still needs
            // its "=", as in "refresh_token=", to give two.
            QCOMPARE(parts.size(), 2);
            // fromPercentEncoding() leaves "+" alone, so this decoding would not reveal a bare
            // plus; the check on the whole body does that.
            received.append({QUrl::fromPercentEncoding(parts.at(0)), QUrl::fromPercentEncoding(parts.at(1))});
        }
        // Comparing lists also checks that the fields arrive in the order in which they were
        // added.
        const QList<QPair<QString, QString>> sent = {
            {"client_id", "id+1"}, {"refresh_token", value}, {"grant_type", "refresh_token"}};
        QCOMPARE(received, sent);
    }

    void noAnswerInTimeGivesTwo()
    {
        CannedHttpServer server;
        server.setHang(true);
        // Has to come before shareInstance() is called, so that the request runs with this
        // time-out. The other timing value keeps its default.
        WNetServer::makeInstanceForTesting(NetTiming{testtiming::kWaitedOut, NetTiming().getTimeout});
        const qint64 logStart = m_env->logText().size();

        QJsonObject out;
        QUrlQuery fields;
        fields.addQueryItem("grant_type", "refresh_token");
        g_warnings.clear();
        g_previousHandler = qInstallMessageHandler(keepWarnings);
        const int result = WNetServer::shareInstance()->postForm(QUrl(server.baseUrl() + "token"), fields, out);
        // Put back before the first check, because a failing QCOMPARE leaves the function at once
        // and would leave keepWarnings() installed for later tests.
        qInstallMessageHandler(g_previousHandler);
        QCOMPARE(result, 2);
        QVERIFY(out.isEmpty());
        // The stopped reply is not read.
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
        const QString log = m_env->logText().mid(int(logStart));
        QVERIFY2(log.contains("Request timed out."), qPrintable(log));

        // The next request is not disturbed by the abandoned one.
        CannedHttpServer second;
        // The same WNetServer instance is used again, now against a server that answers, so state
        // left over from the timed-out request would show here.
        second.setResponse("200 OK", R"({"ok":true})");
        QCOMPARE(WNetServer::shareInstance()->postForm(QUrl(second.baseUrl() + "token"), fields, out), 200);
        QCOMPARE(out.value("ok").toBool(), true);
    }

    void refusedConnectionGivesTwo()
    {
        quint16 port = 0;
        {
            // Port 0 lets the system choose a free port. The probe is closed at the end of the
            // block, so nothing listens there when postForm() connects.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QJsonObject out;
        const int result = WNetServer::shareInstance()->postForm(
            QUrl(QString("http://127.0.0.1:%1/token").arg(port)), QUrlQuery("grant_type=refresh_token"), out);
        QCOMPARE(result, 2);
        QVERIFY(out.isEmpty());
    }

private:
    QScopedPointer<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestNetPost)
#include "tst_netpost.moc"
