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
    void damagedDatabaseIsNamedInsteadOfTheWindow();
    void quietStart_data();
    void quietStart();
};

namespace {
// Starts the program on the root QML file, with private per-user folders under dir.
void startProbe(QProcess& probe, const QTemporaryDir& dir, const QString& qml,
                const QProcessEnvironment& extra = QProcessEnvironment())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("ROSTELLA_DEBUG");
    for (const char* var : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        QDir(dir.path()).mkpath(var);
        QFile::setPermissions(dir.filePath(var), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(var, dir.filePath(var));
    }
    env.insert(extra);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationDirPath() + "/rostella_startup_probe", { qml });
}
} // namespace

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
    QProcess probe;
    startProbe(probe, dir, qml);
    QVERIFY(probe.waitForStarted());
    QVERIFY2(probe.waitForFinished(60000), "the program kept running without a window");
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == exitCode, probe.readAll().constData());
}

// The program names the damaged database and what to do, in a window of its
// own, and does not load the main window (whose root here would quit at once).
void TstUiExitCode::damagedDatabaseIsNamedInsteadOfTheWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qml = dir.filePath("App.qml");
    QFile root(qml);
    QVERIFY(root.open(QIODevice::WriteOnly));
    root.write("import QtQuick 2.15\nItem { Component.onCompleted: Qt.exit(0) }\n");
    root.close();
    // The program leaves its application name to the executable's name.
    const QString data = dir.filePath("XDG_DATA_HOME/Vorlane/rostella_startup_probe");
    QVERIFY(QDir().mkpath(data));
    QFile db(data + "/Rostella.db");
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write(QByteArray(8192, '\x5a'));
    db.close();

    QProcess probe;
    startProbe(probe, dir, qml);
    QVERIFY(probe.waitForStarted());
    QByteArray output;
    const QByteArray path = QDir::toNativeSeparators(db.fileName()).toUtf8();
    while (!output.contains(path) && probe.waitForReadyRead(30000))
        output += probe.readAll();
    QVERIFY2(output.contains("The contacts database " + path + " is damaged"), output.constData());
    QVERIFY2(output.contains("put a backup copy in its place"), output.constData());
    // Its window waits for the user; the main window's root never ran.
    QVERIFY2(!probe.waitForFinished(2000), probe.readAll().constData());
    probe.kill();
    probe.waitForFinished();
    QCOMPARE(QFileInfo(db.fileName()).size(), qint64(8192));
}

// A normal start prints nothing. Debug lines (QML's console.log, Qt's and the
// libraries' debug output) go to the log when ROSTELLA_DEBUG asks for them.
void TstUiExitCode::quietStart_data()
{
    QTest::addColumn<QString>("debug");
    QTest::newRow("normal run") << QString();
    QTest::newRow("debug output asked for") << QString("1");
}

void TstUiExitCode::quietStart()
{
    QFETCH(QString, debug);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString qml = dir.filePath("App.qml");
    QFile root(qml);
    QVERIFY(root.open(QIODevice::WriteOnly));
    root.write("import QtQuick 2.15\nItem { Component.onCompleted: { console.log(\"probe-debug-line\"); "
               "Qt.exit(0) } }\n");
    root.close();
    QProcessEnvironment extra;
    if (!debug.isEmpty())
        extra.insert("ROSTELLA_DEBUG", debug);

    QProcess probe;
    startProbe(probe, dir, qml, extra);
    QVERIFY(probe.waitForStarted());
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    const QByteArray output = probe.readAll();
    QFile log(dir.filePath("XDG_DATA_HOME/Vorlane/rostella_startup_probe/Log/log_"
                           + QDate::currentDate().toString("yyyy-MM-dd") + ".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    if (debug.isEmpty()) {
        QVERIFY2(output.isEmpty(), output.constData());
        QVERIFY(!logText.contains("probe-debug-line"));
    } else {
        QVERIFY2(output.contains("probe-debug-line"), output.constData());
        QVERIFY(logText.contains("]:debug: probe-debug-line"));
    }
}

QTEST_GUILESS_MAIN(TstUiExitCode)
#include "tst_ui_exitcode.moc"
