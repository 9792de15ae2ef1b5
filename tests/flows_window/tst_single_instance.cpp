// The profile's lock and hand-over socket in one process: a start that finds
// the profile held by a program that never answers ends instead of running a
// second copy, and the first program acts only on the one request it knows.
#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TstSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void heldButSilentProfileIsNotStartedTwice();
    void onlyTheActivateRequestActs_data();
    void onlyTheActivateRequestActs();

private:
    QTemporaryDir m_dir;
};

void TstSingleInstance::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath("runtime")));
    QDir(m_dir.path()).mkpath("runtime");
    QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TstSingleInstance::heldButSilentProfileIsNotStartedTwice()
{
    const QString profile = m_dir.filePath("silent");
    SingleInstance::Timing quick;
    quick.reachMs = 300;
    quick.retryMs = 20;
    quick.answerMs = 300;
    SingleInstance later(profile, quick);
    QDir().mkpath(profile);
    // A live holder (this process) that does not listen.
    QLockFile holder(later.lockPath());
    QVERIFY(holder.tryLock(0));
    QCOMPARE(later.start(), SingleInstance::Role::Unreachable);
    holder.unlock();
    QCOMPARE(later.start(), SingleInstance::Role::First);
}

void TstSingleInstance::onlyTheActivateRequestActs_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("acts");
    QTest::newRow("activate") << QByteArray("activate\n") << true;
    QTest::newRow("other word") << QByteArray("quit\n") << false;
    QTest::newRow("activate with more") << QByteArray("activate now\n") << false;
    QTest::newRow("no end of line, too long") << QByteArray(200, 'a') << false;
}

void TstSingleInstance::onlyTheActivateRequestActs()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, acts);
    SingleInstance first(m_dir.filePath(QTest::currentDataTag()));
    QCOMPARE(first.start(), SingleInstance::Role::First);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    QLocalSocket socket;
    socket.connectToServer(first.serverName());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(request);
    QVERIFY(socket.waitForBytesWritten(5000));
    // The first program closes the connection once it has its answer.
    QSignalSpy closed(&socket, &QLocalSocket::disconnected);
    QVERIFY(closed.wait(5000));
    QCOMPARE(activated.count(), acts ? 1 : 0);
    QCOMPARE(socket.readAll(), acts ? QByteArray("ok\n") : QByteArray());
}

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_single_instance.moc"
