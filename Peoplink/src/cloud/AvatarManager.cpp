/*
 * Downloads single contact photos into the cache folder and uploads new ones to the contact's
 * service. Blocking transfers go through waitFor, which runs a local event loop and reduces the
 * reply to an Outcome that storeDownloaded or photoUploaded then judges. uploadPhoto and
 * uploadPhotoBytes share the building of the request and the handling of the answer, but the
 * second reports through a callback instead of waiting. The address check, image check and file
 * writing are also called from AvatarDownloader's pool threads, so they must not depend on an
 * object's state. The contact queries use the default database connection and belong on the thread
 * that opened it.
 */
#include "AvatarManager.h"

#include "CloudRequest.h"

#include "CloudProvider.h"
#include "JsonGuard.h"
#include "PrivateFiles.h"
#include "ServiceConfig.h"
#include "ServiceReply.h"
#include "TLogger.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkRequest>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>

namespace {

// Common base for downloads and uploads; callers that need a token add it themselves. A
// redirection comes back as a reply without a network error but with a 3xx status, which
// storeDownloaded refuses because it is not 200.
QNetworkRequest photoRequest(const QUrl& url, std::chrono::milliseconds transferTimeout)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(transferTimeout.count()));
    // A bearer token must never follow a redirection to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

} // namespace

AvatarManager::AvatarManager(QObject* parent, const PhotoTiming& timing) : QObject(parent), m_timing(timing)
{
    m_cacheDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cache");
    // Photos of the user's contacts: the folder is its owner's only.
    const bool existed = QDir(m_cacheDir).exists();
    // A failure is only logged and the object stays usable. If the folder is missing later,
    // writePhotoFile returns false.
    if (!makePrivateFolder(m_cacheDir))
        splog_d(QString("Failed to create cache directory:%1").arg(m_cacheDir));
    else if (!existed)
        splog_d(QString("Cache directory created:%1").arg(m_cacheDir));
}

// Contact 42 maps to 42.png in the folder. The suffix is fixed and says nothing about the content,
// since the bytes are stored as received in whatever image format they have. Downloading,
// uploading and the removal of gone photos all rely on this one mapping.
QString AvatarManager::photoFilePath(const QString& cacheDir, int contactId)
{
    return QDir(cacheDir).filePath(QString::number(contactId) + QStringLiteral(".png"));
}

// Asked before a request to a stored address is sent. An empty address is refused without
// consulting the configuration.
bool AvatarManager::isFetchablePhotoAddress(const QString& url)
{
    return !url.isEmpty() && ServiceConfig::isAllowedAddress(url);
}

// Judges by the content, not by a file name or the service's content type. It needs a format that
// an installed Qt image plugin can read and a size in the header; the pixels are not decoded,
// which keeps the check cheap.
bool AvatarManager::isImageData(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    return reader.canRead() && reader.size().isValid();
}

bool AvatarManager::writePhotoFile(const QString& path, const QByteArray& bytes)
{
    // Written beside the target and renamed over it, so a failed write leaves
    // the old photo. A cache needs no flush to disk: that would cost more than
    // the download.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX.part"));
    // The flush pushes buffered bytes out before the rename, so a full disk is noticed while the
    // old photo is still in place. On an early return the temporary file removes itself.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    const QByteArray from = QFile::encodeName(file.fileName());
    const QByteArray to = QFile::encodeName(path);
    // QFile::rename refuses an existing target, whereas the POSIX rename replaces it in one step,
    // so a reader sees either the old photo or the new one. Both names are first encoded the way
    // the file system expects.
    if (std::rename(from.constData(), to.constData()) != 0)
        return false;
    // Switched off only after the rename: until then automatic removal cleans up after a failure,
    // and afterwards the temporary name no longer belongs to this object.
    file.setAutoRemove(false);
    return true;
}

// Fills bytes and mimeOut for an upload; the caller may use them only when true is returned, since
// a refused file can leave them partly set.
bool AvatarManager::readUploadImage(const QString& photoFile, QByteArray& bytes, QString& mimeOut)
{
    QFile file(photoFile);
    if (!file.open(QIODevice::ReadOnly)) {
        splog_d(QString("Failed to open image file:%1 Error:%2").arg(photoFile, file.errorString()));
        return false;
    }
    // Turns down a large file before any of it is loaded into memory.
    if (file.size() > kMaxUploadBytes) {
        splog_d(QString("Image file is too large:%1 (more than %2 bytes)").arg(photoFile).arg(kMaxUploadBytes));
        return false;
    }
    // Reads one byte past the limit to catch a file that grew after the size check or reports no
    // true size. With a limit of 10, a file of 10 bytes passes, while 11 bytes read prove it too
    // large.
    bytes = file.read(kMaxUploadBytes + 1);
    file.close();
    // A failed read also yields an empty array and ends here.
    if (bytes.isEmpty()) {
        splog_d(QString("Image file is empty:%1").arg(photoFile));
        return false;
    }
    if (bytes.size() > kMaxUploadBytes) {
        splog_d(QString("Image file is too large:%1 (more than %2 bytes)").arg(photoFile).arg(kMaxUploadBytes));
        return false;
    }
    // Uses the name and the content together. The result becomes part of the upload, so it is
    // settled before the request is built.
    mimeOut = QMimeDatabase().mimeTypeForFileNameAndData(photoFile, bytes).name();
    // Both services take images only; a file that is none is refused here
    // rather than sent.
    if (!mimeOut.startsWith(QLatin1String("image/")) || !isImageData(bytes)) {
        splog_d(QString("Unsupported image format:%1").arg(mimeOut));
        return false;
    }
    return true;
}

// Returns only when the transfer is over, while the local loop keeps handling other events of this
// thread, so slots can run in the meantime. The function passed in has to start a new request at
// each call, because a reply can be used only once.
AvatarManager::Outcome AvatarManager::waitFor(const std::function<QNetworkReply*()>& send, bool logErrors,
                                              int accountId)
{
    bool tooLarge = false;
    QNetworkReply* reply = CloudRequest::sendAndWait(m_timing.retry, accountId, [&send, &tooLarge]() {
        // Cleared for each request, so that an earlier aborted answer does not mark this one as
        // too large.
        tooLarge = false;
        QNetworkReply* sent = send();
        QEventLoop loop;
        connect(sent, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(sent, &QNetworkReply::downloadProgress, &loop, [sent, &tooLarge](qint64 received, qint64 total) {
            // A total of -1 means the length is unknown; then only the received bytes can trigger
            // the abort. The flag also keeps abort from being called twice for one reply.
            if ((received > kMaxPhotoBytes || total > kMaxPhotoBytes) && !tooLarge) {
                tooLarge = true;
                sent->abort();
            }
        });
        // Skipped for a reply that is already done, whose finished signal would come too early to
        // quit the loop.
        if (!sent->isFinished())
            loop.exec();
        return sent;
    });
    return outcomeOf(reply, logErrors, tooLarge);
}

// Takes over the reply: it copies what is needed and schedules the deletion, so callers must not
// use the reply afterwards. The body is filled only when there was no error and the size is within
// the cap.
AvatarManager::Outcome AvatarManager::outcomeOf(QNetworkReply* reply, bool logErrors, bool tooLarge)
{
    Outcome out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    ServiceReply::check(reply);
    // Second look at the size, for a body that is complete without the progress handler having
    // seen it pass the cap.
    if (reply->bytesAvailable() > kMaxPhotoBytes)
        tooLarge = true;
    out.tooLarge = tooLarge;
    out.error = reply->error();
    // Comes before the error branch because an aborted oversized answer also carries a
    // cancellation error, and the log should name the size.
    if (tooLarge) {
        splog_d(QString("The answer of %1 is larger than %2 bytes.").arg(urlForLog(reply->url())).arg(kMaxPhotoBytes));
    } else if (out.error != QNetworkReply::NoError) {
        if (logErrors) {
            QString message;
            logReplyError(reply, message);
        }
    } else {
        out.body = reply->readAll();
    }
    // Deferred because uploadPhotoBytes gets here from a callback, when the reply may still be
    // emitting a signal.
    reply->deleteLater();
    return out;
}

// The last step of both kinds of download. Transfer errors return without a log line because
// outcomeOf has already dealt with them. The cached photo is replaced only after status and
// content have passed.
bool AvatarManager::storeDownloaded(const Outcome& outcome, const QUrl& url, const QString& filePath)
{
    if (outcome.tooLarge || outcome.error != QNetworkReply::NoError)
        return false;
    if (outcome.status != 200 || !isImageData(outcome.body)) {
        splog_d(QString("The answer of %1 is not an image (status %2).").arg(urlForLog(url)).arg(outcome.status));
        return false;
    }
    if (!writePhotoFile(filePath, outcome.body)) {
        splog_d(QString("Failed to save avatar to:%1").arg(filePath));
        return false;
    }
    return true;
}

// For addresses stored with the contact. The request carries no token, since the address need not
// belong to the service that issued it.
bool AvatarManager::downloadUrlToFile(QString url, QString filePath, int accountId)
{
    if (!isFetchablePhotoAddress(url)) {
        splog_d(QString("Refused photo address:%1").arg(urlForLog(QUrl(url))));
        return false;
    }
    const QUrl target(url);
    const QNetworkRequest request = photoRequest(target, m_timing.transferTimeout);
    const Outcome outcome = waitFor([this, &request] { return m_network->get(request); }, true, accountId);
    return storeDownloaded(outcome, target, filePath);
}

// Like downloadUrlToFile, but the provider builds the address from the contact's id and the
// request is authorised with the token. Where the provider answers 404 for a missing photo,
// logging is turned off for all errors of this request; download_photo still logs that the
// download failed.
bool AvatarManager::downloadServicePhoto(const CloudProvider& provider, QString cloudId, QString token,
                                         QString filePath, int accountId)
{
    const QString url = provider.photoUrl(cloudId);
    // Without an address there is nothing to ask for, so the call fails before a request is made.
    if (url.isEmpty()) {
        splog_d("downloadServicePhoto: the contact has no usable id or no service address is configured");
        return false;
    }
    const QUrl target(url);
    QNetworkRequest request = photoRequest(target, m_timing.transferTimeout);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // A contact without a photo is no failure worth a log line.
    const Outcome outcome =
        waitFor([this, &request] { return m_network->get(request); }, !provider.missingPhotoIsNotFound(), accountId);
    return storeDownloaded(outcome, target, filePath);
}

// Returns the path of the cached photo, or an empty string on failure, in which case an older
// cached file may still exist. The contact's re_download_avatar mark is neither read nor changed
// here, so the photo is fetched whether it is marked or not.
QString AvatarManager::download_photo(int cloudType, int contactId, QString token)
{
    QString cloudId;
    QString avatarPath;
    int accountId = 0;
    {
        // The query lives in its own block so that it is closed before the transfer, during which
        // the event loop may run other database work.
        QSqlQuery query(QSqlDatabase::database());
        query.prepare(QStringLiteral("SELECT id, cloud_id, avatar_path, account_id FROM Contact WHERE id = :id"));
        query.bindValue(":id", contactId);
        if (!query.exec()) {
            splog_d(QString("Failed to query contacts:%1").arg(query.lastError().text()));
            return QString();
        }
        if (!query.next()) {
            splog_d(QString("download_photo::Failed to contactId :%1 error:%2")
                        .arg(contactId)
                        .arg(query.lastError().text()));
            return QString();
        }
        cloudId = query.value(1).toString();
        avatarPath = query.value(2).toString();
        // A NULL account becomes 0. The number is only passed along to the request handling.
        accountId = query.value(3).toInt();
    }

    const QString filePath = photoFilePath(m_cacheDir, contactId);
    // A type without a provider is read as a stored address too.
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    bool ok = false;
    if (provider && !provider->photoFromStoredAddress()) {
        ok = downloadServicePhoto(*provider, cloudId, token, filePath, accountId);
    } else {
        // An empty address would be refused further down as well; testing it here gives a log line
        // that names the contact.
        if (avatarPath.isEmpty()) {
            splog_d(QString("Avatar URL is empty for contact id:%1").arg(contactId));
            return QString();
        }
        ok = downloadUrlToFile(avatarPath, filePath, accountId);
    }
    if (!ok) {
        splog_d(QString("Failed to download avatar for contact id:%1").arg(contactId));
        return QString();
    }
    return filePath;
}

// Empties the folder but keeps it and its subfolders. Leftover .part files go too, as they are
// ordinary files in the same place. The contacts' download marks are not set, so this alone does
// not bring the photos back.
void AvatarManager::clearCache()
{
    QDir dir(m_cacheDir);
    if (!dir.exists()) {
        splog_d("Directory does not exist!");
        return;
    }
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : files) {
        if (!dir.remove(name))
            splog_d(QString("Failed to remove file:%1").arg(name));
    }
}

// Prepares an upload without sending it. The verb is filled in only after all checks have passed,
// so an empty verb in the result tells the callers that there is nothing to send.
AvatarManager::UploadCall AvatarManager::photoUploadCall(int cloudType, const QString& token, const QByteArray& bytes,
                                                         const QString& mime, const QString& resourceName)
{
    UploadCall call;
    if (resourceName.isEmpty()) {
        splog_d("ResourceName cannot be empty");
        return call;
    }
    const CloudProvider* provider = CloudProvider::forType(cloudType);
    if (!provider) {
        splog_d(QString("Unsupported service type:%1").arg(cloudType));
        return call;
    }
    const CloudProvider::PhotoUpload upload = provider->photoUpload(resourceName, bytes, mime);
    // The provider signals a resource name it cannot use by leaving the address empty.
    if (upload.url.isEmpty()) {
        splog_d(QString("Invalid resource name:%1").arg(resourceName));
        return call;
    }
    call.request = photoRequest(QUrl(upload.url), m_timing.transferTimeout);
    call.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    call.request.setHeader(QNetworkRequest::ContentTypeHeader, upload.contentType);
    call.verb = upload.verb;
    call.body = upload.body;
    call.answerNamesPhoto = upload.answerNamesPhoto;
    // Looked up here so that both ways of uploading pass the same account to the request handling;
    // it is 0 when no contact has this resource name.
    call.accountId = accountOf(resourceName);
    return call;
}

// Three kinds of result: -1 when the upload failed, 0 when it succeeded but no local contact was
// found or updated, and otherwise the contact's id. photoUrl must not be null when
// answerNamesPhoto is set, and is left untouched when it is not.
int AvatarManager::photoUploaded(bool answerNamesPhoto, const QString& resourceName, const Outcome& outcome,
                                 QString* photoUrl)
{
    if (outcome.tooLarge || outcome.error != QNetworkReply::NoError)
        return -1;
    if (!answerNamesPhoto)
        return contactIdOf(resourceName);

    // Missing parts of the answer turn into empty values instead of errors. An answer that cannot
    // be parsed thus has an empty name, which differs from the one asked for, and ends as 0 below.
    const QJsonObject person = JsonGuard::parse(outcome.body).object().value("person").toObject();
    const QString answeredName = person.value("resourceName").toString();
    const QString etag = person.value("etag").toString();
    const QJsonArray photos = person.value("photos").toArray();
    *photoUrl = photos.isEmpty() ? QString() : photos.first().toObject().value("url").toString();
    // The row to change is the one asked for; an answer about another contact changes nothing.
    if (answeredName != resourceName) {
        splog_d(QString("uploadPhoto: the answer names another contact (%1, asked for %2)")
                    .arg(answeredName, resourceName));
        return 0;
    }
    // Stores the new address and etag from the answer, and returns 0 if that fails, although the
    // photo has reached the service.
    return updatePhotoRecord(resourceName, etag, *photoUrl, QSqlDatabase::database());
}

// Blocking upload from a file. True means the service took the photo, even if the local record or
// the cache could not be brought up to date.
bool AvatarManager::uploadPhoto(int cloudType, QString token, QString photoFile, QString resourceName)
{
    if (resourceName.isEmpty()) {
        splog_d("ResourceName cannot be empty");
        return false;
    }
    QByteArray bytes;
    QString mime;
    if (!readUploadImage(photoFile, bytes, mime))
        return false;
    const UploadCall call = photoUploadCall(cloudType, token, bytes, mime, resourceName);
    // An empty verb means photoUploadCall refused and has logged why.
    if (call.verb.isEmpty())
        return false;
    const Outcome outcome = waitFor(
        [this, &call] {
            // PUT has its own call in Qt; other verbs go through the general one. Capturing the
            // request by reference is fine because waitFor does not return before the transfer is
            // over.
            return call.verb == "PUT" ? m_network->put(call.request, call.body)
                                      : m_network->sendCustomRequest(call.request, call.verb, call.body);
        },
        true, call.accountId);
    QString photoUrl;
    const int contactId = photoUploaded(call.answerNamesPhoto, resourceName, outcome, &photoUrl);
    if (contactId < 0)
        return false;
    // Fetches the service's own version of the picture into the cache. The result is ignored on
    // purpose: updatePhotoRecord has marked the contact, so a later run of the downloader can
    // still fetch it.
    if (call.answerNamesPhoto && contactId > 0)
        downloadUrlToFile(photoUrl, photoFilePath(m_cacheDir, contactId), call.accountId);
    return true;
}

// Returns without waiting for the transfer. done gets true when the service took the photo; if the
// request cannot be built, it is called with false before this method returns, so callers must be
// ready for that.
void AvatarManager::uploadPhotoBytes(int cloudType, const QString& token, const QByteArray& bytes,
                                     const QString& resourceName, const std::function<void(bool)>& done)
{
    // There is no file name here, so the type comes from the content alone.
    const QString mime = QMimeDatabase().mimeTypeForData(bytes).name();
    const UploadCall call = photoUploadCall(cloudType, token, bytes, mime, resourceName);
    if (call.verb.isEmpty()) {
        done(false);
        return;
    }
    // Shared between the two callbacks below, which run after this function has returned, when a
    // local variable would be gone.
    auto tooLarge = std::make_shared<bool>(false);
    CloudRequest::send(
        m_network, call.request, call.verb, call.body, m_timing.retry, call.accountId, this,
        [this, tooLarge, answerNamesPhoto = call.answerNamesPhoto, resourceName, bytes, done](QNetworkReply* reply) {
            QString photoUrl;
            const int contactId =
                photoUploaded(answerNamesPhoto, resourceName, outcomeOf(reply, true, *tooLarge), &photoUrl);
            // The picture is at hand: it goes into the cache at once.
            const QString path = photoFilePath(m_cacheDir, contactId);
            // Only a positive id names a cache file; for -1 or 0 the path is not used. A failed
            // write is logged and does not turn the result into a failure, since the upload itself
            // went through.
            if (contactId > 0 && !writePhotoFile(path, bytes))
                splog_d(QString("Failed to save avatar to:%1").arg(path));
            done(contactId >= 0);
        },
        [tooLarge](QNetworkReply* reply) {
            *tooLarge = false;
            // The reply is its own context object, so the connection disappears together with it.
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received,
                                                                                                qint64 total) {
                if ((received > kMaxPhotoBytes || total > kMaxPhotoBytes) && !*tooLarge) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
        });
}

// Returns 0 both when no contact has the id and when the query fails, which the callers treat as
// no local contact. If several rows share a cloud id, whichever the database returns first is
// used.
int AvatarManager::contactIdOf(const QString& cloudId)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("SELECT id FROM Contact WHERE cloud_id = :cloud_id"));
    query.bindValue(":cloud_id", cloudId);
    if (query.exec() && query.next())
        return query.value(0).toInt();
    return 0;
}

// Returns 0 for an unknown contact or a failed query, as contactIdOf does.
int AvatarManager::accountOf(const QString& cloudId)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("SELECT account_id FROM Contact WHERE cloud_id = ?"));
    query.addBindValue(cloudId);
    if (query.exec() && query.next())
        return query.value(0).toInt();
    return 0;
}

// Writes the new address and etag and marks the photo for download, so that the cache catches up
// with the service. Returns the contact's id, or 0 when nothing was updated.
int AvatarManager::updatePhotoRecord(QString cloudId, QString etag, QString avatarUrl, QSqlDatabase db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE Contact SET avatar_path = :avatar_path, etag = :etag, re_download_avatar=1, "
                                 "updated_at = CURRENT_TIMESTAMP WHERE cloud_id = :cloud_id"));
    query.bindValue(":avatar_path", avatarUrl);
    query.bindValue(":etag", etag);
    query.bindValue(":cloud_id", cloudId);
    if (!query.exec()) {
        splog_d(QString("Failed to update contact photo: %1").arg(query.lastError().text()));
        return 0;
    }
    splog_debug("Contact photo updated successfully!");
    query.finish();
    // An UPDATE that matches no row still counts as successful, so this lookup is what shows
    // whether the contact exists, and it supplies the id for the cache file.
    query.prepare(QStringLiteral("SELECT id FROM Contact WHERE cloud_id = :cloud_id"));
    query.bindValue(":cloud_id", cloudId);
    if (query.exec() && query.next()) {
        const int id = query.value(0).toInt();
        splog_debug(QString("Updated Contact ID: %1").arg(id));
        return id;
    }
    splog_d(QString("Failed to retrieve updated ID: %1").arg(query.lastError().text()));
    return 0;
}
