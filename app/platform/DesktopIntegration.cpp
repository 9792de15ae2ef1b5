/*
 * Turns text into local paths, opens URLs through the desktop and shows files in the file manager.
 * Showing a file first tries the session bus; if the file manager's service has no owner there, or
 * its reply is an error, the containing folder is opened through the desktop services instead.
 */
#include "DesktopIntegration.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace DesktopIntegration {

namespace {
const char* const kFileManagerService = "org.freedesktop.FileManager1";
const char* const kFileManagerPath = "/org/freedesktop/FileManager1";
const char* const kFileManagerInterface = "org.freedesktop.FileManager1";

bool openContainingFolder(const QString& localPath)
{
    const QFileInfo info(localPath);
    // A directory is opened itself, a file through its parent: "/tmp/a.txt" opens "/tmp".
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
} // namespace

QString localPathFromUrlText(const QString& text)
{
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(text).toLocalFile();
    return text;
}

bool openUrlWithScheme(const QUrl& url, const QStringList& allowedSchemes)
{
    // The scheme is checked before the desktop sees the URL, because the desktop would start
    // whatever handler is registered for it.
    if (!url.isValid() || !allowedSchemes.contains(url.scheme(), Qt::CaseInsensitive))
        return false;
    return QDesktopServices::openUrl(url);
}

bool revealInFileManager(const QString& localPath)
{
    const QString absolute = QFileInfo(localPath).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Tested in this order because interface() is null without a connection.
    const bool offered = bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QString::fromLatin1(kFileManagerService)).value();
    if (!offered)
        return openContainingFolder(absolute);

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kFileManagerService),
                                                       QString::fromLatin1(kFileManagerPath),
                                                       QString::fromLatin1(kFileManagerInterface),
                                                       QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(absolute).toString() } << QString();
    // Asynchronous, so a slow file manager never blocks the window; a refusal falls back.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The path is captured by value, since this function has returned by the time the reply
    // arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [absolute](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openContainingFolder(absolute);
        // The watcher has no parent, so it must delete itself.
        w->deleteLater();
    });
    // True means the request was sent; a later failure is handled above and not reported to the
    // caller.
    return true;
}

} // namespace DesktopIntegration
