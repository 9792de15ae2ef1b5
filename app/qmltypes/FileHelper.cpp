#include "FileHelper.h"

#include "platform/DesktopIntegration.h"

#include "WCloudServer.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Lines of the program's QML helpers go into the engine log behind "qmlUI:".
void writeUiLog(const QString& message)
{
    WCloudServer::shareInstance(nullptr)->spdlog_msg(QStringLiteral("qmlUI:") + message);
}
} // namespace

FileHelper::FileHelper(QObject* parent)
    : QObject(parent)
{
}

bool FileHelper::fileExists(QString path)
{
    const QString local = DesktopIntegration::localPathFromUrlText(path);
    return !local.isEmpty() && QFileInfo::exists(local);
}

void FileHelper::openFolderAndSelectFile(QString path)
{
    const QString local = DesktopIntegration::localPathFromUrlText(path);
    if (local.isEmpty() || !QFileInfo::exists(local)) {
        writeUiLog(QStringLiteral("File does not exist:") + path);
        return;
    }
    if (!DesktopIntegration::revealInFileManager(QDir::toNativeSeparators(local)))
        writeUiLog(QStringLiteral("Failed to open folder and select file:") + path);
}
