// Contact photos.
#include "AvatarManager.h"
#include "CloudProvider.h"
#include "TLogger.h"
#include "WCloudServer.h"

#include <QFileInfo>

// Finds, fetches and replaces a contact's photo. The lookup stays local: it builds the cached
// file's path from the contact id alone and returns an empty string when no such file exists.
// Download and upload go through the avatar manager, after a token check wherever the call needs a
// token.
QString WCloudServer::get_contact_photo(int account_id, int contact_id)
{
    Q_UNUSED(account_id)
    if (contact_id <= 0)
        return QString();
    const QString path = AvatarManager::photoFilePath(m_avatarManager.cacheDir(), contact_id);
    return QFileInfo(path).isFile() ? path : QString();
}

QString WCloudServer::download_contact_photo(int account_id, int contact_id)
{
    QJsonObject info;
    // The stored account row is read first because its cloud type decides whether a token is
    // needed at all.
    if (!get_token_from_local_db(account_id, info))
        return QString();
    const CloudProvider* provider = CloudProvider::forType(info.value("cloud_id").toInt());
    if (!provider)
        return QString();
    // A photo at a stored address is fetched without the account's token.
    QString token;
    if (!provider->photoFromStoredAddress()) {
        QString account;
        QJsonObject out;
        if (!check_local_token_and_update(account_id, account, out, ACTION_CONTACT_PHOTO))
            return QString();
        token = out.value("access_token").toString();
    }
    return m_avatarManager.download_photo(provider->type(), contact_id, token);
}

bool WCloudServer::set_contact_photo(int account_id, QString photoFile, QString resourceName)
{
    if (resourceName.isEmpty()) {
        splog_d("ResourceName cannot be empty");
        return false;
    }
    // A file that cannot be sent is refused before any request, a token renewal included.
    QByteArray bytes;
    QString mime;
    if (!AvatarManager::readUploadImage(photoFile, bytes, mime))
        return false;

    QString account;
    QJsonObject out;
    if (!check_local_token_and_update(account_id, account, out, ACTION_CONTACT_PHOTO))
        return false;
    // The upload is given the file's path; the bytes read above served only to test the file.
    return m_avatarManager.uploadPhoto(out.value("cloud_id").toInt(), out.value("access_token").toString(), photoFile,
                                       resourceName);
}
