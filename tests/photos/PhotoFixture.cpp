/*
 * Sets up and takes down the surroundings of the photo tests. start() brings up a fake cloud,
 * directs the configured service addresses and client ids to it and then starts the engine; stop()
 * takes this down and hands back the log. In between, the insert methods write rows straight into
 * the database and return their ids, and the counting methods read the fake's request log. Both
 * rely on a start() that succeeded.
 */
#include "PhotoFixture.h"

#include "AvatarManager.h"
#include "FakeCloudSeed.h"
#include "ServiceConfig.h"
#include "WCloudServer.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QStandardPaths>

const QStringList kTokenMarks = {"ya29.fake-", "1//fake-", "EwBfake-", "M.C5fake-"};

bool PhotoFixture::start()
{
    env.reset(new TestEnv);
    fake.reset(new FakeCloud);
    if (!fake->isRunning())
        return false;
    // The values come from the running fake, and they are set before startEngine() so that the
    // engine does not start with other addresses.
    ServiceConfig::reloadWithValuesForTesting({
        {"Services/google_people_api_base", fake->peopleApiBase()},
        {"Services/microsoft_graph_base", fake->graphBase()},
        {"Services/google_token_url", fake->googleTokenUrl()},
        {"Services/microsoft_token_url", fake->microsoftTokenUrl()},
        {"Services/google_client_id", fake->options().googleClientId},
        {"Services/google_client_secret", fake->options().googleClientSecret},
        {"Services/microsoft_client_id", fake->options().microsoftClientId},
        {"Services/microsoft_client_secret", fake->options().microsoftClientSecret},
    });
    server = env->startEngine();
    return server != nullptr;
}

QString PhotoFixture::stop()
{
    fake.reset();
    // The log is copied before the environment that holds it is destroyed. The check on env lets
    // stop() run without a started environment.
    const QString log = env ? env->logText() : QString();
    env.reset();
    server = nullptr;
    ServiceConfig::reloadWithValuesForTesting(QMap<QString, QString>());
    return log;
}

QString PhotoFixture::cacheDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/cache";
}

QString PhotoFixture::photoPath(int contactId) const
{
    return cacheDir() + "/" + QString::number(contactId) + ".png";
}

int PhotoFixture::insertAccount(const QString& email, int cloudType, const QString& accessToken, bool expired) const
{
    // With a lifetime of 3600 seconds, a token issued 60 seconds ago has 3540 left, while one
    // issued 86400 seconds ago ran out 82800 seconds ago.
    const QDateTime issued = QDateTime::currentDateTime().addSecs(expired ? -86400 : -60);
    sqlExec("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, cloud_id) "
            "VALUES (?, ?, ?, 3600, ?, ?)",
            {email, accessToken, QString("1//fake-refresh-unused"), issued.toString("yyyy-MM-ddTHH:mm:ss"), cloudType});
    return sqlScalar("SELECT id FROM Account WHERE account = ?", {email}).toInt();
}

int PhotoFixture::insertContact(int accountId, const QString& cloudId, const QString& avatarPath, int mark,
                                int deleted) const
{
    // A null path is stored as NULL and an empty one as an empty string; the downloader tests
    // depend on that difference. The id is then looked up by cloud_id alone, so cloud ids must not
    // repeat, even across accounts.
    sqlExec("INSERT INTO Contact (cloud_id, account_id, etag, display_name, avatar_path, re_download_avatar, "
            "is_deleted) VALUES (?, ?, 'etag-0', ?, ?, ?, ?)",
            {cloudId, accountId, "Contact " + cloudId,
             avatarPath.isNull() ? QVariant(QVariant::String) : QVariant(avatarPath), mark, deleted});
    return sqlScalar("SELECT id FROM Contact WHERE cloud_id = ?", {cloudId}).toInt();
}

QString PhotoFixture::defaultPhotoUrl(int letter) const
{
    // The letter goes into the address as hexadecimal: 'A' is 65 and becomes "41".
    return fake->baseUrl(FakeCloud::GooglePhotos) + "default/" + QString::number(letter, 16);
}

int PhotoFixture::inFlight(FakeCloud::Service service) const
{
    int n = 0;
    // A logged request keeps status 0 until it is answered, so these are the ones still waiting.
    for (const FakeCloud::LoggedRequest& r : fake->requests(service))
        n += r.status == 0 ? 1 : 0;
    return n;
}

int PhotoFixture::requestCount() const
{
    return fake->requests().size();
}

QByteArray jpegImage(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

QByteArray pngImage(int seed)
{
    return FakeCloudSeed::pngImage(static_cast<quint32>(seed));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty file give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as a failure, and old content is cut off first.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
