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
