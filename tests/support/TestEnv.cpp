#include "TestEnv.h"

#include "WCloudServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtGlobal>

namespace {
const QByteArray kEnvVars[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

TestEnv::TestEnv()
{
    QCoreApplication::setOrganizationName("Vorlane");
    QCoreApplication::setApplicationName("Vorlane Rostella");
    for (const QByteArray& name : kEnvVars) {
        if (qEnvironmentVariableIsSet(name.constData()))
            m_savedEnv.insert(name, qgetenv(name.constData()));
        const QString dir = m_dir.path() + "/" + QString::fromLatin1(name).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name.constData(), dir.toUtf8());
    }
}

TestEnv::~TestEnv()
{
    resetEngine();
    for (const QByteArray& name : kEnvVars) {
        if (m_savedEnv.contains(name))
            qputenv(name.constData(), m_savedEnv.value(name));
        else
            qunsetenv(name.constData());
    }
}

QString TestEnv::dataDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString TestEnv::databasePath() const
{
    return dataDir() + "/Rostella.db";
}

QString TestEnv::templatePath()
{
    return QCoreApplication::applicationDirPath() + "/Rostella.db";
}

bool TestEnv::copyTemplate(const QString& path)
{
    QFile::remove(path);
    if (!QFile::copy(templatePath(), path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

WCloudServer* TestEnv::startEngine(const EngineTiming& timing, const WebSocketLimits& signIn)
{
    resetEngine();
    WCloudServer* server = WCloudServer::shareInstance(nullptr, timing, signIn);
    return server->initialization() ? server : nullptr;
}

void TestEnv::resetEngine()
{
    WCloudServer::resetForTesting();
}

QString TestEnv::logPath(const QDate& date) const
{
    return dataDir() + "/Log/log_" + date.toString("yyyy-MM-dd") + ".log";
}

QString TestEnv::logText(const QDate& date) const
{
    QFile f(logPath(date));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

static QSqlDatabase connectionFor(const QString& connection)
{
    return connection.isEmpty() ? QSqlDatabase::database() : QSqlDatabase::database(connection);
}

QVariant sqlScalar(const QString& sql, const QVariantList& values, const QString& connection)
{
    QSqlQuery q(connectionFor(connection));
    if (!q.prepare(sql)) {
        qWarning("sqlScalar prepare: %s", qPrintable(q.lastError().text()));
        return {};
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec() || !q.next())
        return {};
    return q.value(0);
}

bool sqlExec(const QString& sql, const QVariantList& values, const QString& connection)
{
    QSqlQuery q(connectionFor(connection));
    if (!q.prepare(sql)) {
        qWarning("sqlExec prepare: %s", qPrintable(q.lastError().text()));
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) {
        qWarning("sqlExec: %s", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

bool fillDisk(const QString& folder, qint64 leaveBytes)
{
    const QString path = folder + "/filler";
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    qint64 written = 0;
    while (filler.write(block) == block.size())
        written += block.size();
    filler.close();
    return leaveBytes <= 0 || QFile::resize(path, qMax<qint64>(0, written - leaveBytes));
}

PortRange freeLoopbackPorts(int count)
{
    // Tests running side by side start their search at different places.
    const int start = 20000 + int(QCoreApplication::applicationPid() % 50) * 200;
    for (int first = start; first + count <= 32000; first += count) {
        QList<QTcpServer*> held;
        bool free = true;
        for (int p = first; p < first + count && free; ++p) {
            auto* server = new QTcpServer;
            free = server->listen(QHostAddress::LocalHost, quint16(p));
            held << server;
        }
        qDeleteAll(held);
        if (free)
            return PortRange{quint16(first), quint16(first + count - 1)};
    }
    return PortRange{0, 0};
}
