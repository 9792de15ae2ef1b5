#include "AvatarDownloader.h"

#include <QDir>

AvatarDownloader::AvatarDownloader(const QString& connectionName, const QString& cacheFolder, QObject* parent)
    : QObject(parent), m_connectionName(connectionName), m_cacheFolder(cacheFolder)
{
    QDir().mkpath(m_cacheFolder);
}
