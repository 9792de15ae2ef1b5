#pragma once

#include <QObject>
#include <QString>

// Downloads the photos of a whole account in the background.
class AvatarDownloader : public QObject
{
    Q_OBJECT
public:
    // The connection name is the database connection it reads and writes on
    // (the default one); the cache folder is created when missing.
    AvatarDownloader(const QString& connectionName, const QString& cacheFolder, QObject* parent = nullptr);

    QString cacheFolder() const { return m_cacheFolder; }

private:
    QString m_connectionName;
    QString m_cacheFolder;
};
