/*
 * Lets the QML test for a file and show it in the file manager, accepting file URLs and plain
 * paths alike. Failures are only logged.
 */
#include "FileHelper.h"

#include "platform/DesktopIntegration.h"

#include "models/EngineRef.h"

#include <QDir>
#include <QFileInfo>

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
    // Checked first because the folder fallback would otherwise open the parent of a missing file.
    if (local.isEmpty() || !QFileInfo::exists(local)) {
        uiLog(QStringLiteral("File does not exist:") + path);
        return;
    }
    if (!DesktopIntegration::revealInFileManager(QDir::toNativeSeparators(local)))
        uiLog(QStringLiteral("Failed to open folder and select file:") + path);
}
