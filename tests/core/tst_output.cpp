// What the program writes besides its log: nothing but real warnings. Debug
// lines go into the log at debug level, and only when asked for.
#include "TLogger.h"
#include "TestEnv.h"
#include "WCloudServer.h"

#include <QWindow>
#include <QtTest>

namespace {

// Stands for the terminal: what reaches Qt's own handler.
QStringList g_terminal;

void terminal(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    static const char* const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    g_terminal << QString("%1: %2").arg(QLatin1String(kinds[type]), message);
}

} // namespace

class TestOutput : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_terminal.clear();
        m_previous = qInstallMessageHandler(terminal);
    }

    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        qunsetenv("ROSTELLA_DEBUG");
    }

    void debugLinesOnlyWhenAskedFor_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("debug");
        QTest::newRow("not set") << QByteArray() << false;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("1") << QByteArray("1") << true;
    }

    void debugLinesOnlyWhenAskedFor()
    {
        QFETCH(QByteArray, setting);
        QFETCH(bool, debug);
        if (!setting.isNull())
            qputenv("ROSTELLA_DEBUG", setting);
        TestEnv env;
        QVERIFY(env.startEngine());
        installMessageRouting();
        g_terminal.clear();

        qDebug() << "a debug line";
        qInfo() << "an info line";
        qWarning() << "a real warning";
        splog_debug("an engine debug line");
        splog_d("an engine line");

        const QString log = env.logText();
        QCOMPARE(log.contains("debug: a debug line"), debug);
        QCOMPARE(log.contains("debug: an info line"), debug);
        QCOMPARE(log.contains("debug: an engine debug line"), debug);
        QVERIFY(log.contains("an engine line"));
        QVERIFY(log.contains("warning: a real warning"));

        QStringList expected;
        if (debug)
            expected << "debug: a debug line" << "info: an info line";
        expected << "warning: a real warning";
        QCOMPARE(g_terminal, expected);
    }

    // After a sign-in the main window comes back to the front: a minimised
    // window is restored and asked for activation in a way Qt accepts.
    void activateWindowWithoutWarnings()
    {
        TestEnv env;
        WCloudServer* server = env.startEngine();
        QVERIFY(server);
        QWindow window;
        window.resize(200, 100);
        window.showMinimized();
        QVERIFY(window.windowStates() & Qt::WindowMinimized);
        g_terminal.clear();

        server->activateWindow(&window);
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
        QVERIFY(window.isVisible());
        // The test's headless platform says what it cannot do; that is not the program's warning.
        const QStringList warnings =
            g_terminal.filter(QRegularExpression("^(?!warning: This plugin does not support )"));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

private:
    QtMessageHandler m_previous = nullptr;
};

QTEST_MAIN(TestOutput)
#include "tst_output.moc"
