#include "UrlHelper.h"

#include "platform/DesktopIntegration.h"

#include "EngineInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

bool startsWithScheme(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

// A query or fragment would be dropped from the path, which would then name
// another file than the one meant: no path at all is safer.
bool carriesMoreThanAPath(const QUrl& url)
{
    return url.hasQuery() || url.hasFragment();
}

QString localPathOfText(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return carriesMoreThanAPath(QUrl(text)) ? QString() : DesktopIntegration::localPathFromUrlText(text);
    return startsWithScheme(text) ? QString() : text;
}

} // namespace

UrlHelper::UrlHelper(QObject* parent)
    : QObject(parent)
{
}

UrlHelper* UrlHelper::sharedInstance()
{
    // Never deleted: the QML engines that hold it may outlive any owner.
    static UrlHelper* const helper = new UrlHelper();
    return helper;
}

QObject* UrlHelper::instance(QQmlEngine*, QJSEngine*)
{
    UrlHelper* helper = sharedInstance();
    QQmlEngine::setObjectOwnership(helper, QQmlEngine::CppOwnership);
    return helper;
}

QString UrlHelper::toLocalFile(const QVariant& url) const
{
    if (url.userType() != QMetaType::QUrl)
        return url.canConvert<QString>() ? localPathOfText(url.toString()) : QString();
    const QUrl value = url.toUrl();
    if (value.isLocalFile())
        return carriesMoreThanAPath(value) ? QString() : value.toLocalFile();
    // A URL without a scheme is a path written as a URL.
    if (value.scheme().isEmpty() && !carriesMoreThanAPath(value))
        return localPathOfText(value.path());
    return {};
}

QUrl UrlHelper::fromLocalFile(const QString& path) const
{
    return QUrl::fromLocalFile(path);
}

bool UrlHelper::isWebAddress(const QString& address, bool httpsOnly) const
{
    // Parsed as the desktop would open it; blanks around the text make it invalid.
    const QUrl url(address);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("https") || (!httpsOnly && scheme == QLatin1String("http"));
}

QString UrlHelper::appDataLogFolder() const
{
    return engineLogFolder();
}

QString UrlHelper::downloadFolder() const
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}
