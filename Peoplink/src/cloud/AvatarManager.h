#pragma once

#include "PeoplinkGlobal.h"
#include "WorkerTiming.h"

#include <QByteArray>
#include "NetworkAccess.h"
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QUrl>

#include <functional>

class CloudProvider;

// The photo cache folder and the single photo transfers the user interface
// asks for. GUI thread only: each transfer waits in a local event loop, so a
// call returns when its transfer is over.
//
// Photo file of a contact: "<local id>.png" in the cache folder, whatever the
// format of the bytes.
class PEOPLINK_EXPORT AvatarManager : public QObject
{
    Q_OBJECT
public:
    explicit AvatarManager(QObject* parent = nullptr, const PhotoTiming& timing = {});

    QString cacheDir() const { return m_cacheDir; }

    // The path of the stored photo after a successful download, else empty.
    // A service that keeps photos at its own address is asked with the
    // token; any other type fetches the contact's stored photo address
    // without a token.
    QString download_photo(int cloudType, int contactId, QString token);
    // Removes every plain file of the cache folder.
    void clearCache();
    // Uploads the image file as the photo of the cloud contact resourceName.
    bool uploadPhoto(int cloudType, QString token, QString photoFile, QString resourceName);
    // The same for image bytes already checked (an imported contact's
    // picture), without waiting: done(ok) is called once the service has
    // answered; the picture then goes into the cache.
    void uploadPhotoBytes(int cloudType, const QString& token, const QByteArray& bytes, const QString& resourceName,
                          const std::function<void(bool)>& done);

    // ---- shared with the bulk download ------------------------------------
    static QString photoFilePath(const QString& cacheDir, int contactId);
    // Photo addresses handed out by a cloud are fetched over https only, or
    // over http on a loopback host.
    static bool isFetchablePhotoAddress(const QString& url);
    // Whether the bytes are an image the program can read.
    static bool isImageData(const QByteArray& bytes);
    // Writes the photo in one step: a failed write leaves the old file.
    static bool writePhotoFile(const QString& path, const QByteArray& bytes);
    // Reads an image file meant for upload; false (logged) when it cannot be
    // read, is empty, too large or not an image. mimeOut: its MIME name.
    static bool readUploadImage(const QString& photoFile, QByteArray& bytes, QString& mimeOut);

    // Largest photo accepted from a cloud, and largest upload (Graph takes about 4 MB).
    static constexpr qint64 kMaxPhotoBytes = 10 * 1024 * 1024;
    static constexpr qint64 kMaxUploadBytes = 4 * 1024 * 1024;

private:
    struct Outcome
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        bool tooLarge = false;
        QByteArray body;
    };

    bool downloadUrlToFile(QString url, QString filePath, int accountId);
    // The photo at the service's own address for the contact, with the token.
    bool downloadServicePhoto(const CloudProvider& provider, QString cloudId, QString token, QString filePath,
                              int accountId);
    int updatePhotoRecord(QString cloudId, QString etag, QString avatarUrl, QSqlDatabase db);
    // Sends (send makes the request) and waits for the answer in a local
    // loop; a throttled answer is sent again after its wait. Logs a failed
    // reply when logErrors.
    Outcome waitFor(const std::function<QNetworkReply*()>& send, bool logErrors, int accountId);
    // What a finished reply brought; releases the reply.
    static Outcome outcomeOf(QNetworkReply* reply, bool logErrors, bool tooLarge);
    // The upload request of a picture; call.url empty (logged) when it cannot be sent.
    struct UploadCall
    {
        QNetworkRequest request;
        QByteArray verb;
        QByteArray body;
        bool answerNamesPhoto = false;
        int accountId = 0; // the contact's account, shown as busy while a throttled upload waits
    };
    UploadCall photoUploadCall(int cloudType, const QString& token, const QByteArray& bytes, const QString& mime,
                               const QString& resourceName);
    // Records a finished upload: the new photo address (*photoUrl) on the
    // contact's row when the answer names it. The local contact's id (0 when
    // it has no row), or -1 when the upload failed.
    int photoUploaded(bool answerNamesPhoto, const QString& resourceName, const Outcome& outcome, QString* photoUrl);
    static int contactIdOf(const QString& cloudId);
    static int accountOf(const QString& cloudId);
    // Checks a download's outcome and stores the photo.
    bool storeDownloaded(const Outcome& outcome, const QUrl& url, const QString& filePath);

    LazyNetworkAccess m_network;
    QString m_cacheDir;
    PhotoTiming m_timing;
};
