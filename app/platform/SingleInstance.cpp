#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kDone = QByteArrayLiteral("ok\n");
// Nothing longer than the one request is read from a connection.
constexpr qint64 kMaxRequest = 64;
} // namespace

SingleInstance::SingleInstance(const QString& profileDir, const Timing& timing, QObject* parent)
    : QObject(parent)
    , m_profileDir(profileDir)
    , m_timing(timing)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const
{
    return m_profileDir + QStringLiteral("/Rostella.lock");
}

QString SingleInstance::serverName() const
{
    // A socket path is short (about 100 bytes), so the profile goes in as a hash.
    const QString canonical = QFileInfo(m_profileDir).absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(20);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/rostella-") + QString::fromLatin1(hash) + QStringLiteral(".sock");
}

SingleInstance::Role SingleInstance::start()
{
    QDir().mkpath(m_profileDir);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A running program's lock never goes stale by age; one whose process is
    // gone is taken over at once.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Role::First;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        qWarning().noquote() << "Cannot lock the profile" << QDir::toNativeSeparators(lockPath())
                             << "- starting without the one-program check";
        m_lock.reset();
        return Role::Unguarded;
    }

    // The first program may hold the lock before it listens: try for a while.
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(serverName());
        if (socket.waitForConnected(qMax(1, m_timing.reachMs - int(clock.elapsed()))))
            break;
        if (clock.elapsed() >= m_timing.reachMs)
            return Role::Unreachable;
        QThread::msleep(static_cast<unsigned long>(m_timing.retryMs));
    }
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(m_timing.answerMs))
        return Role::Unreachable;
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(m_timing.answerMs))
        reply += socket.read(kMaxRequest);
    return reply == kDone ? Role::HandedOver : Role::Unreachable;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Only this user may ask; the runtime folder is this user's alone too.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, a socket file left behind is a dead program's.
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName())) {
        qWarning().noquote() << "A later start cannot reach this program:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

void SingleInstance::answer()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that never says anything is not kept.
        QTimer::singleShot(m_timing.answerMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QByteArray request = socket->property("request").toByteArray();
            request += socket->read(kMaxRequest - request.size());
            socket->setProperty("request", request);
            if (!request.contains('\n') && request.size() < kMaxRequest)
                return;
            if (request == kActivate) {
                emit activationRequested();
                socket->write(kDone);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

void SingleInstance::bringToFront(QWindow* window)
{
    if (!window)
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
}
