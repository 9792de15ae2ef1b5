// A root QML file that cannot be created ends the program with -1.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstUiExitCode : public QObject
{
    Q_OBJECT
private slots:
    void rootFile_data();
    void rootFile();
};

void TstUiExitCode::rootFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("syntax error") << QByteArray("import QtQuick 2.15\nItem {\n") << true << 255;
    QTest::newRow("unknown type") << QByteArray("import QtQuick 2.15\nNoSuchThing {}\n") << true << 255;
    QTest::newRow("missing import") << QByteArray("import NoSuchModule 1.0\nItem {}\n") << true << 255;
    QTest::newRow("missing file") << QByteArray() << false << 255;
    // The program's own root, whose main window file is not in this binary's bundle.
    QFile app(qEnvironmentVariable("ROSTELLA_SOURCE_DIR") + "/qml/App.qml");
    QVERIFY(app.open(QIODevice::ReadOnly));
    QTest::newRow("main window cannot be created") << app.readAll() << true << 255;
    // A root object that is created and quits by itself ends with its own code.
    QTest::newRow("working root") << QByteArray("import QtQuick 2.15\nItem { Component.onCompleted: Qt.exit(0) }\n")
                                  << true << 0;
}

void TstUiExitCode::rootFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, write);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qml = dir.filePath("App.qml");
    if (write) {
        QFile f(qml);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
        QDir(dir.path()).mkpath(var);
        env.insert(var, dir.filePath(var));
    }
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationDirPath() + "/rostella_startup_probe", { qml });
    QVERIFY(probe.waitForStarted());
    QVERIFY2(probe.waitForFinished(60000), "the program kept running without a window");
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == exitCode, probe.readAll().constData());
}

QTEST_GUILESS_MAIN(TstUiExitCode)
#include "tst_ui_exitcode.moc"
