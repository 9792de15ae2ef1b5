#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The program's ways out to the desktop: local paths from URLs, scheme-checked
// openings, and showing a file in the file manager.
namespace DesktopIntegration {

// A local path for text that is either a file URL or already a path. File URLs go
// through QUrl::toLocalFile; anything else comes back unchanged.
QString localPathFromUrlText(const QString& text);

// Opens url with the desktop services only when its scheme is one of allowedSchemes.
bool openUrlWithScheme(const QUrl& url, const QStringList& allowedSchemes);

// Shows the file in the desktop's file manager with the file selected, through the
// session bus's file-manager interface; when that is not offered, opens the folder
// that holds the file. Never starts a shell. False when neither could be asked.
bool revealInFileManager(const QString& localPath);

} // namespace DesktopIntegration
