/*
 * Checks the daily log by starting the engine in a fresh TestEnv and reading back the file it
 * writes: its name, the form of its lines, appending after a restart, and keeping one logger.
 * Failed replies from a canned HTTP server show which error text logReplyError picks and that the
 * query of the URL stays out of the log. Tests that read the log must start the engine first; the
 * masking test works on a JSON object alone.
 */
#include "CannedHttpServer.h"
#include "ServiceReply.h"
#include "TLogger.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env.reset(new TestEnv); }
    void cleanup() { m_env.reset(); }

    void dailyFileAndLineFormat()
    {
        QVERIFY(m_env->startEngine());
        splog_d("first line\nsecond\tpart  \r\n");
        const QString path = m_env->logPath();
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(path).fileName().contains(QRegularExpression("^log_\\d{4}-\\d{2}-\\d{2}\\.log$")));

        QFile f(path);
        // Opened without text mode, so the carriage returns reach the checks on every platform.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.endsWith("\r\n"));
        // The final line end is cut off first; otherwise split would add an empty last line, which
        // fails the pattern.
        const QStringList lines = QString::fromUtf8(bytes.left(bytes.size() - 2)).split("\r\n");
        // The split is at the pair of line end characters only, so a single one left inside a
        // message stays in its line and fails here.
        const QRegularExpression shape("^\\[\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\]:[^\\r\\n]*$");
        for (const QString& line : lines)
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
        QVERIFY(lines.first().endsWith(
            "]:The program is starting to run.............................................................."));
        QVERIFY(lines.last().endsWith("]:first line second part"));
    }

    void secondStartAppends()
    {
        QVERIFY(m_env->startEngine());
        splog_d("from the first start");
        m_env->resetEngine();
        QVERIFY(m_env->startEngine());
        splog_d("from the second start");
        const QString text = m_env->logText();
        QVERIFY(text.contains("from the first start"));
        QVERIFY(text.contains("from the second start"));
        // Two start lines in one file show that the second start neither emptied it nor opened
        // another.
        QCOMPARE(text.count("The program is starting to run"), 2);
    }

    // A second setup with another folder must leave the first logger in place, still writing to
    // the first file.
    void secondSetupKeepsTheLogger()
    {
        QVERIFY(m_env->startEngine());
        const auto first = engineLogger();
        setupDailyLog(m_env->root() + "/elsewhere");
        QCOMPARE(engineLogger(), first);
        splog_d("still here");
        QVERIFY(m_env->logText().contains("still here"));
    }

    void logReplyError_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("expectedStatus");
        // Empty means that the body offers no usable text and the reply's own error string is
        // expected.
        QTest::addColumn<QString>("expectedError");

        QTest::newRow("404 with error object")
            << QByteArray("404 Not Found")
            << QByteArray(R"({"error":{"code":404,"message":"Requested entity was not found.","status":"NOT_FOUND"}})")
            << QByteArray("application/json") << 404 << "Requested entity was not found.";
        // JSON without an error object is passed on whole as the error text.
        QTest::newRow("400 json without error object")
            << QByteArray("400 Bad Request") << QByteArray(R"({"detail":"x"})") << QByteArray("application/json")
            << 400 << R"({"detail":"x"})";
        QTest::newRow("500 not json") << QByteArray("500 Internal Server Error") << QByteArray("<html>oops</html>")
                                      << QByteArray("text/html") << 500 << "";
    }

    void logReplyError()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, expectedStatus);
        QFETCH(QString, expectedError);

        QVERIFY(m_env->startEngine());
        CannedHttpServer server;
        server.setResponse(status, body, contentType);
        QNetworkAccessManager nam;
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "v1/thing?key=SECRET-QUERY")));
        // The reply finishes through the event loop, so a spy made after get still sees the
        // signal.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QVERIFY(reply->error() != QNetworkReply::NoError);

        QString error;
        // The scope operator is needed because this test function has the same name and would hide
        // the real one.
        QCOMPARE(::logReplyError(reply, error), expectedStatus);
        // Qt's error string can name the full URL, so the query is removed from the expected text
        // as well.
        if (expectedError.isEmpty())
            QCOMPARE(error, reply->errorString().replace("?key=SECRET-QUERY", "").simplified());
        else
            QCOMPARE(error, expectedError);
        const QString log = m_env->logText();
        QVERIFY(log.contains("Request URL: " + server.baseUrl() + "v1/thing"));
        QVERIFY(!log.contains("SECRET-QUERY"));
        QVERIFY(log.contains(QString("statusCode=%1").arg(expectedStatus)));
        // logReplyError leaves the reply alive. If a check fails earlier, the access manager, its
        // parent, deletes it.
        delete reply;
    }

    void masksSecrets()
    {
        // Secrets stand at the top level and in a nested object, so masking has to go down into
        // members.
        const QJsonObject in{{"account", "a@example.com"},
                             {"access_token", "AT-SENTINEL"},
                             {"nested", QJsonObject{{"refresh_token", "RT-SENTINEL"}, {"code", "CODE"}}}};
        const QString text = QString::fromUtf8(QJsonDocument(maskSecretsForLog(in)).toJson());
        QVERIFY(text.contains("a@example.com"));
        QVERIFY(!text.contains("SENTINEL"));
        // The search is case-sensitive, so the key code may stay in the text while its value must
        // not.
        QVERIFY(!text.contains("CODE"));
    }

private:
    QScopedPointer<TestEnv> m_env;
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
