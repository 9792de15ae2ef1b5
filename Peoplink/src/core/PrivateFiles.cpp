#include "PrivateFiles.h"

#include "TLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ownerOnly(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return false;
    const mode_t mode = st.st_mode & 07777;
    if ((mode & 077) == 0)
        return true;
    if (::chmod(name.constData(), mode & ~mode_t(077)) == 0)
        return true;
    splog_d(QString("Could not take group and other permissions off %1").arg(QDir::toNativeSeparators(path)));
    return false;
}

} // namespace

bool makePrivateFolder(const QString& path)
{
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return false;
    return ownerOnly(path);
}

bool makePrivateFile(const QString& path)
{
    return !QFileInfo::exists(path) || ownerOnly(path);
}

bool createPrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return ownerOnly(path);
}

QFile::Permissions newFilePermissions()
{
    // The umask can only be read by setting it; /proc tells it without a
    // moment in which another thread would create files with a wrong one.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
                break;
            }
        }
    }
    const mode_t mode = 0666 & ~mask;
    QFile::Permissions permissions;
    if (mode & S_IRUSR)
        permissions |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & S_IWUSR)
        permissions |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & S_IRGRP)
        permissions |= QFile::ReadGroup;
    if (mode & S_IWGRP)
        permissions |= QFile::WriteGroup;
    if (mode & S_IROTH)
        permissions |= QFile::ReadOther;
    if (mode & S_IWOTH)
        permissions |= QFile::WriteOther;
    return permissions;
}
