#include "FileErrors.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>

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
