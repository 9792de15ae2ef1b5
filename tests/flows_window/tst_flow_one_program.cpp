// One program per profile, with the real program started as the user starts it,
// under a window manager: a second start brings the first one's window back
// (restored from minimised, active) and ends, leaving one process on the
// profile; a program killed on the spot leaves a lock that does not keep the
// next start from running, and that next start answers later starts in turn.
#include "XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstFlowOneProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartRaisesTheFirst();
    void lockOfKilledProgramDoesNotBlock();
    void cleanupTestCase();

private:
    // Starts the program on the test's profile; false when it did not start.
    bool startProgram(QProcess& program);
    // The program's visible main window, 0 until it shows.
    static quintptr mainWindowOf(const QProcess& program);
    bool waitForWindow(const QProcess& program, quintptr* window);
    // Runs a later start to its end; its exit code, -1 when it did not end.
    int secondStart(QString* output);
    // Processes of the program whose per-user data folder is the test's.
    int processesOnProfile() const;
    QString profileFolder() const { return m_dir.filePath("data/Vorlane/Vorlane Rostella"); }

    xsession::WindowManager m_wm;
    QTemporaryDir m_dir;
    QString m_program;
    QProcess m_first;
    QProcess m_next;
};

bool TstFlowOneProgram::startProgram(QProcess& program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList folders = {"data", "config", "cache", "runtime"};
    for (const QString& folder : folders)
        QDir(m_dir.path()).mkpath(folder);
    QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
    // No service configured: nothing leaves the machine.
    env.insert("ROSTELLA_CONFIG", m_dir.filePath("Rostella.ini"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(m_program, QStringList());
    return program.waitForStarted();
}

quintptr TstFlowOneProgram::mainWindowOf(const QProcess& program)
{
    const QString found = xsession::output("xdotool", {"search", "--onlyvisible", "--pid",
                                                        QString::number(program.processId()), "--name",
                                                        "^Vorlane Rostella$"});
    return found.split('\n', Qt::SkipEmptyParts).value(0).toULongLong();
}

bool TstFlowOneProgram::waitForWindow(const QProcess& program, quintptr* window)
{
    return xsession::waitFor(
        [&] {
            *window = mainWindowOf(program);
            return *window != 0;
        },
        60000);
}

int TstFlowOneProgram::secondStart(QString* output)
{
    QProcess second;
    if (!startProgram(second))
        return -1;
    if (!second.waitForFinished(60000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    *output = QString::fromLocal8Bit(second.readAll());
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

int TstFlowOneProgram::processesOnProfile() const
{
    const QByteArray mark = "XDG_DATA_HOME=" + QFile::encodeName(m_dir.filePath("data"));
    int count = 0;
    const QStringList pids = QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs);
    for (const QString& pid : pids) {
        if (QFile::symLinkTarget("/proc/" + pid + "/exe") != m_program)
            continue;
        QFile environ("/proc/" + pid + "/environ");
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            ++count;
    }
    return count;
}

void TstFlowOneProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_program = QFileInfo(QCoreApplication::applicationDirPath() + "/Vorlane Rostella").canonicalFilePath();
    QVERIFY2(!m_program.isEmpty(), "the program is built beside the tests");
    QVERIFY2(m_wm.start(), "openbox did not take the screen (scripts/setup installs it)");
}

void TstFlowOneProgram::cleanupTestCase()
{
    for (QProcess* p : {&m_first, &m_next}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished();
        }
    }
}

void TstFlowOneProgram::secondStartRaisesTheFirst()
{
    QVERIFY(startProgram(m_first));
    quintptr window = 0;
    QVERIFY(waitForWindow(m_first, &window));
    QVERIFY(xsession::xdo({"windowminimize", QString::number(window)}));
    QVERIFY(xsession::waitFor([&] { return xsession::property(window, "WM_STATE").contains("Iconic"); }));

    QString said;
    QVERIFY2(secondStart(&said) == 0, qPrintable(said));
    // The first one is back in front, and alone on the profile.
    QVERIFY(xsession::waitFor([&] { return xsession::property(window, "WM_STATE").contains("Normal"); }));
    QVERIFY(xsession::waitFor([&] { return xsession::activeWindow() == window; }));
    QCOMPARE(m_first.state(), QProcess::Running);
    QCOMPARE(processesOnProfile(), 1);
}

void TstFlowOneProgram::lockOfKilledProgramDoesNotBlock()
{
    QVERIFY(m_first.state() == QProcess::Running);
    m_first.kill();
    QVERIFY(m_first.waitForFinished());
    const QString lock = profileFolder() + "/Rostella.lock";
    QVERIFY2(QFile::exists(lock), "the killed program left its lock");
    QCOMPARE(processesOnProfile(), 0);

    // The next start runs: its window shows and it holds the lock.
    QVERIFY(startProgram(m_next));
    quintptr window = 0;
    QVERIFY(waitForWindow(m_next, &window));
    QCOMPARE(m_next.state(), QProcess::Running);
    QFile held(lock);
    QVERIFY(held.open(QIODevice::ReadOnly));
    QCOMPARE(held.readLine().trimmed().toLongLong(), m_next.processId());
    held.close();

    // And it answers a later start in place of the dead one.
    QString said;
    QVERIFY2(secondStart(&said) == 0, qPrintable(said));
    QCOMPARE(processesOnProfile(), 1);
}

QTEST_GUILESS_MAIN(TstFlowOneProgram)

#include "tst_flow_one_program.moc"
