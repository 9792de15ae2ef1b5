#include "FileErrors.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace {

// Less than this free on a disk counts as full: SQLite needs room for its
// shared-memory and write-ahead files before it can write at all.
constexpr qint64 kFullDiskBytes = 1024 * 1024;

} // namespace

bool noSpaceLeftFor(const QString& path)
{
    QStorageInfo storage(path);
    return storage.isValid() && storage.isReady() && storage.bytesAvailable() < kFullDiskBytes;
}

QString writeFailureText(const QFileDevice& file, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (noSpaceLeftFor(folder))
        return QStringLiteral("no space left on the disk that holds %1").arg(QDir::toNativeSeparators(folder));
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return QStringLiteral("the file could not be written completely");
}

WriteProblem folderWriteProblem(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return WriteProblem::FolderNotWritable;
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".rostella-write-check-XXXXXX")));
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int error = errno;
        if (error == ENOSPC || error == EDQUOT)
            return WriteProblem::NoSpace;
        return WriteProblem::FolderNotWritable;
    }
    ::close(fd);
    ::unlink(name.constData());
    return WriteProblem::None;
}

WriteProblem writeProblemOf(const QFileDevice& file, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Qt reports a write that found no space as a resource error.
    if (file.error() == QFileDevice::ResourceError || noSpaceLeftFor(folder))
        return WriteProblem::NoSpace;
    const WriteProblem made = folderWriteProblem(folder);
    return made == WriteProblem::None ? WriteProblem::Other : made;
}

QString writeProblemText(WriteProblem problem)
{
    switch (problem) {
    case WriteProblem::NoSpace:
        return QStringLiteral("There is no space left on the disk.");
    case WriteProblem::FolderNotWritable:
        return QStringLiteral("The folder cannot be written.");
    default:
        return QString();
    }
}
