/*
 * Drives Tessora, the client of an update service, against a local server with canned answers, and
 * checks what it sends, stores in config.cfg and signals. Before a test, init() sets up a new
 * server and an empty folder. The tests then call TessoraInitApp before checkVersionUpdates,
 * because the product, version and folder come from that call. The install report arrives some
 * time later and has to be waited for, while the update check has its result and signal ready on
 * return. The Tessora instance and service base outlive a test, so cleanup() replaces both.
 */
#include "CannedHttpServer.h"
#include "QuietPeriod.h"
#include "Tessora.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

namespace {
// Returns the second word of the request line: "GET /API/x?v=1 HTTP/1.1" gives "/API/x?v=1". A
// first line without a space gives an empty array, so callers fail on a comparison and not on an
// index out of range.
QByteArray requestTarget(const QByteArray& request)
{
    const QList<QByteArray> parts = request.left(request.indexOf("\r\n")).split(' ');
    return parts.size() > 1 ? parts.at(1) : QByteArray();
}
} // namespace

class TestTessora : public QObject
{
    Q_OBJECT

private slots:
    // A new server starts its request log at zero, which the exact counts in the tests rely on.
    // The base is set last because its address comes from that server.
    void init()
    {
        m_server.reset(new CannedHttpServer);
        m_dir.reset(new QTemporaryDir);
        Tessora::setServiceBaseForTesting(m_server->baseUrl());
    }

    void cleanup()
    {
        Tessora::setServiceBaseForTesting(QString());
        // Default timing again, so the 300 ms wait set by noAnswerWithinTheWait() does not shorten
        // the checks of later tests.
        Tessora::makeInstanceForTesting(UpdateCheckTiming());
    }

    // The first start on an empty folder reports the install and records the version as INIT_CODE.
    // Later starts are measured against that marker, so the three TessoraInitApp calls here depend
    // on each other's order.
    void installReportOncePerVersion()
    {
        m_server->setResponse("200 OK", R"({"code":200})");
        Tessora* t = Tessora::gInstance();
        QCOMPARE(t->TessoraInitApp("88", "2.0.1", m_dir->path()), 0);
        QTRY_COMPARE(m_server->requests().size(), 1);
        // The request holds only a path and query, so a dummy host is put in front to let QUrl
        // take them apart.
        const QUrl url("http://x" + requestTarget(m_server->requests().at(0)));
        QCOMPARE(url.path(), QString("/API/install_success/"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue("product_id"), QString("88"));
        QCOMPARE(query.queryItemValue("version"), QString("2.0.1"));
        QVERIFY(query.queryItemValue("device_id").contains(QRegularExpression("^[0-9a-f]{32}$")));
        // With the three values checked above, this count proves that the report carries nothing
        // else.
        QCOMPARE(query.queryItems().size(), 3);
        QCOMPARE(QSettings(m_dir->path() + "/config.cfg", QSettings::IniFormat).value("INIT_CODE").toString(),
                 QString("2.0.1"));

        // A restart of the same version sends nothing; a new version sends one more.
        t->TessoraInitApp("88", "2.0.1", m_dir->path());
        // The report is sent asynchronously, so comparing the count at once could pass before an
        // unwanted second request had arrived.
        QVERIFY(quiet::exactly([this] { return m_server->requests().size(); }, 1));
        t->TessoraInitApp("88", "2.0.2", m_dir->path());
        QTRY_COMPARE(m_server->requests().size(), 2);
        QVERIFY(requestTarget(m_server->requests().at(1)).contains("version=2.0.2"));
    }

    // A config.cfg that exists but lacks INIT_CODE is treated as already reported for 2.0.0. This
    // differs from an empty folder, where the first start does send a report.
    void configWithoutInitCodeCountsAsDefaultVersion()
    {
        {
            // The inner block ends the life of this QSettings, whose destructor writes the value
            // to disk before TessoraInitApp looks for the file.
            QSettings s(m_dir->path() + "/config.cfg", QSettings::IniFormat);
            s.setValue("IGNORE_UPDATES", "1.0.0");
        }
        Tessora::gInstance()->TessoraInitApp("88", "2.0.0", m_dir->path());
        QVERIFY(quiet::exactly([this] { return m_server->requests().size(); }, 0));
    }

    // The signal and the return value are separate outcomes: an ignored offer returns true with no
    // signal, while code 403 signals and returns false. Where emitted is false, the code, version
    // and address columns are fillers that updateAnswers() does not compare.
    void updateAnswers_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("extraHeaders");
        QTest::addColumn<QString>("ignored");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("result");

        const QByteArray offer = R"({"code":400,"version":"2.1.0","download_url":"https://example.com/get"})";
        QTest::newRow("newest") << QByteArray("200 OK") << QByteArray(R"({"code":201})") << QByteArray() << ""
                                << true << 201 << "" << "" << true;
        QTest::newRow("newer offered") << QByteArray("200 OK") << offer << QByteArray() << "" << true << 400
                                       << "2.1.0" << "https://example.com/get" << true;
        QTest::newRow("offered, older ignored") << QByteArray("200 OK") << offer << QByteArray() << "2.0.5" << true
                                                << 400 << "2.1.0" << "https://example.com/get" << true;
        QTest::newRow("offered, same ignored")
            << QByteArray("200 OK") << offer << QByteArray() << "2.1.0" << false << 0 << "" << "" << true;
        // Versions compare by their numbers, not as text.
        QTest::newRow("2.0.9 ignored, 2.0.10 offered")
            << QByteArray("200 OK") << QByteArray(R"({"code":400,"version":"2.0.10","download_url":"u"})")
            << QByteArray() << "2.0.9" << true << 400 << "2.0.10" << "u" << true;
        // By number 10 is above 9, so the offer is older than the ignored version and stays
        // silent. As text "2.0.10" sorts before "2.0.9", and the signal would wrongly appear.
        QTest::newRow("2.0.10 ignored, 2.0.9 offered")
            << QByteArray("200 OK") << QByteArray(R"({"code":400,"version":"2.0.9","download_url":"u"})")
            << QByteArray() << "2.0.10" << false << 0 << "" << "" << true;
        QTest::newRow("9.9 ignored, 10.0 offered")
            << QByteArray("200 OK") << QByteArray(R"({"code":400,"version":"10.0","download_url":"u"})")
            << QByteArray() << "9.9" << true << 400 << "10.0" << "u" << true;
        // A missing last part counts as zero, so 2.1 and 2.1.0 are the same version. A comparison
        // that ranks the longer number higher would show the offer again.
        QTest::newRow("2.1 ignored, 2.1.0 offered")
            << QByteArray("200 OK") << offer << QByteArray() << "2.1" << false << 0 << "" << "" << true;
        QTest::newRow("too often") << QByteArray("200 OK") << QByteArray(R"({"code":403})") << QByteArray() << ""
                                   << true << 403 << "" << "" << false;
        QTest::newRow("message") << QByteArray("200 OK") << QByteArray(R"({"code":200,"msg":"hello"})")
                                 << QByteArray() << "" << true << 200 << "" << "" << false;
        // The code must be a JSON number. The string "201" reads as 0, and the check fails.
        QTest::newRow("code as text") << QByteArray("200 OK") << QByteArray(R"({"code":"201"})") << QByteArray()
                                      << "" << true << 0 << "" << "" << false;
        QTest::newRow("not json") << QByteArray("200 OK") << QByteArray("<html>201</html>") << QByteArray() << ""
                                  << true << 0 << "" << "" << false;
        // The HTTP status wins over the body: the 201 inside it would mean success, yet 404 is
        // reported.
        QTest::newRow("http 404") << QByteArray("404 Not Found") << QByteArray(R"({"code":201})") << QByteArray()
                                  << "" << true << 404 << "" << "" << false;
        QTest::newRow("http 500") << QByteArray("500 Internal Server Error") << QByteArray("oops") << QByteArray()
                                  << "" << true << 500 << "" << "" << false;
        QTest::newRow("redirect not followed")
            << QByteArray("302 Found") << QByteArray() << QByteArray("Location: http://127.0.0.1:1/elsewhere\r\n")
            << "" << true << 302 << "" << "" << false;
    }

    void updateAnswers()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, extraHeaders);
        QFETCH(QString, ignored);
        QFETCH(bool, emitted);
        QFETCH(int, code);
        QFETCH(QString, version);
        QFETCH(QString, address);
        QFETCH(bool, result);

        Tessora* t = Tessora::gInstance();
        {
            QSettings s(m_dir->path() + "/config.cfg", QSettings::IniFormat);
            // The marker equals the version started below, so no install report goes out and the
            // only request logged is the update check.
            s.setValue("INIT_CODE", "2.0.0");
        }
        t->TessoraInitApp("88", "2.0.0", m_dir->path());
        // Comes after TessoraInitApp, which names the folder where the choice is stored.
        if (!ignored.isEmpty())
            t->ignoreUpdates(ignored);
        m_server->setResponse(status, body, "application/json", extraHeaders);

        QSignalSpy spy(t, &Tessora::checkVersionCompletion);
        // The spy is read straight afterwards with no wait, so checkVersionUpdates() has to emit
        // before it returns.
        QCOMPARE(t->checkVersionUpdates(), result);
        QCOMPARE(spy.count(), emitted ? 1 : 0);
        if (emitted) {
            QCOMPARE(spy.at(0).at(0).toInt(), code);
            QCOMPARE(spy.at(0).at(1).toString(), version);
            QCOMPARE(spy.at(0).at(2).toString(), address);
        }
        QCOMPARE(m_server->requests().size(), 1);
        const QByteArray target = requestTarget(m_server->requests().at(0));
        // A prefix comparison, so the order of the parameters is fixed too. The device id is left
        // open because its value is not known here.
        QVERIFY2(target.startsWith("/API/update_information/?product_id=88&version=2.0.0&device_id="),
                 target.constData());
        // Nothing but the ignore choice and the version marker is stored.
        QSettings s(m_dir->path() + "/config.cfg", QSettings::IniFormat);
        QCOMPARE(s.value("IGNORE_UPDATES").toString(), ignored);
        QCOMPARE(s.value("INIT_CODE").toString(), QString("2.0.0"));
    }

    // The server takes the request but holds back its answer. The check must give up after the
    // wait, return false and still signal once, with code 0, so a listener is not left waiting.
    void noAnswerWithinTheWait()
    {
        m_server->setHang(true);
        UpdateCheckTiming timing;
        timing.answerWait = std::chrono::milliseconds(300);
        Tessora* t = Tessora::makeInstanceForTesting(timing);
        t->TessoraInitApp("88", "2.0.0", m_dir->path());
        QSignalSpy spy(t, &Tessora::checkVersionCompletion);
        QVERIFY(!t->checkVersionUpdates());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 0);
    }

    void refusedOrMissingServiceSendsNothing_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("empty") << QString("");
        QTest::newRow("plain http elsewhere") << QString("http://updates.example.com/");
        QTest::newRow("no trailing slash") << m_server->baseUrl().chopped(1);
    }

    // An unusable base ends the check with false and one signal of code 0, the same result as an
    // unanswered request.
    void refusedOrMissingServiceSendsNothing()
    {
        QFETCH(QString, base);
        Tessora::setServiceBaseForTesting(base);
        Tessora* t = Tessora::gInstance();
        // An empty folder and a version other than 2.0.0 would normally cause an install report,
        // so this call tries the report as well as the check.
        t->TessoraInitApp("88", "9.9.9", m_dir->path());
        QSignalSpy spy(t, &Tessora::checkVersionCompletion);
        QVERIFY(!t->checkVersionUpdates());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 0);
        QVERIFY(quiet::exactly([this] { return m_server->requests().size(); }, 0));
    }

    // QML finds these methods by name at run time, so a rename would not show up when compiling.
    // The comparison covers spelling, parameter types and order.
    void metaObjectForQml()
    {
        const QMetaObject& mo = Tessora::staticMetaObject;
        QStringList names;
        // Starting at methodOffset() leaves out the methods inherited from QObject.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            names << QString::fromLatin1(mo.method(i).methodSignature());
        QCOMPARE(names, QStringList({"checkVersionCompletion(int,QString,QString)", "gInstance()", "checkFirskRun()",
                                     "TessoraInitApp(QString,QString,QString)", "checkVersionUpdates()",
                                     "ignoreUpdates(QString)"}));
    }

private:
    QScopedPointer<CannedHttpServer> m_server;
    // QTemporaryDir deletes its folder when destroyed, so replacing it in init() also discards the
    // previous test's config.cfg.
    QScopedPointer<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestTessora)
#include "tst_tessora.moc"
