/*
 * Asks a configured web service whether a newer version is out, and reports the first run of a
 * version. TessoraInitApp has to come first: it fills in the product, version, device id and
 * folder that the requests and config.cfg lookups use. checkVersionUpdates builds its request on
 * serviceBase, waits for the answer through QNetWorkProcess and turns it into a return value and a
 * signal. The first-run mark and the ignored version share config.cfg, while the service address
 * comes from the engine's own file.
 */
#include "Tessora.h"

#include "InstallLayout.h"
#include "QNetWorkProcess.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QVersionNumber>

namespace {

Tessora* g_tessora = nullptr;
#ifdef ROSTELLA_TEST_HOOKS
bool g_baseOverridden = false;
QString g_baseOverride;
#endif

QString configuredBase()
{
    // The same file the engine reads its services from.
    const QString path = InstallLayout::configFile();
    if (!QFile::exists(path))
        return QString();
    QSettings ini(path, QSettings::IniFormat);
    return ini.value("Services/update_service_base").toString().trimmed();
}

// The update service is reached over https only, plain http only on loopback.
bool acceptableBase(const QString& base)
{
    const QUrl url(base, QUrl::StrictMode);
    // The closing slash matters because checkVersionUpdates appends its path straight to the base.
    if (!url.isValid() || url.host().isEmpty() || !base.endsWith('/'))
        return false;
    if (url.scheme() == "https")
        return true;
    if (url.scheme() != "http")
        return false;
    const QString host = url.host();
    // A name that is no IP literal gives a null QHostAddress, which is not loopback, so plain http
    // to it is refused.
    return host == "localhost" || QHostAddress(host).isLoopback();
}

// SHA-256 gives 64 hex digits, of which the first 32 are kept. Changing the prefix or that length
// would give every machine a new id.
QString machineDeviceId()
{
    QByteArray seed = QSysInfo::machineUniqueId();
    if (seed.isEmpty())
        seed = QSysInfo::machineHostName().toUtf8();
    // Opaque and stable; the raw machine id is not sent anywhere.
    return QString::fromLatin1(
        QCryptographicHash::hash("rostella-device:" + seed, QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

Tessora::Tessora(QObject* parent, const UpdateCheckTiming& timing) : QObject(parent), m_timing(timing) {}

Tessora* Tessora::gInstance()
{
    if (!g_tessora)
        g_tessora = new Tessora(nullptr);
    return g_tessora;
}

QString Tessora::serviceBase()
{
    QString base;
#ifdef ROSTELLA_TEST_HOOKS
    if (g_baseOverridden)
        base = g_baseOverride;
    else
#endif
        base = configuredBase();
    if (base.isEmpty())
        return QString();
    if (!acceptableBase(base)) {
        qWarning() << "Update service address refused (https only, or http on loopback, ending in /):"
                   << QUrl(base).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        return QString();
    }
    return base;
}

#ifdef ROSTELLA_TEST_HOOKS
void Tessora::setServiceBaseForTesting(const QString& base)
{
    // A null string ends the override; an empty, non-null one stays in force and means no service.
    g_baseOverridden = !base.isNull();
    g_baseOverride = base;
}

Tessora* Tessora::makeInstanceForTesting(const UpdateCheckTiming& timing)
{
    // Pointers from earlier gInstance calls dangle after this.
    delete g_tessora;
    g_tessora = new Tessora(nullptr, timing);
    return g_tessora;
}
#endif

int Tessora::TessoraInitApp(QString pId, QString version, QString log)
{
    qDebug() << "pId=" << pId << "  Version=" << version << " log=" << log;
    qDebug() << "TessoraInitApp ";
    productId = pId;
    this->version = version;
    deviceId = machineDeviceId();
    // Despite its name, log is the folder that holds config.cfg. It must be set before isFirstRun
    // and the report use it.
    configDir = log.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : log;
    if (isFirstRun(configDir, version))
        checkFirskRun();
    return 0;
}

QString Tessora::configPath() const
{
    return QString("%1/config.cfg").arg(configDir);
}

// Tests and sets the mark in one step, before the report goes out, so a failed report is not
// repeated for that version. An existing file without INIT_CODE counts as 2.0.0; a missing file is
// a first run even for 2.0.0.
bool Tessora::isFirstRun(const QString& folder, const QString& version)
{
    const QString path = QString("%1/config.cfg").arg(folder);
    const bool present = QFile::exists(path);
    QSettings settings(path, QSettings::IniFormat);
    if (present && settings.value("INIT_CODE", "2.0.0").toString() == version)
        return false;
    settings.setValue("INIT_CODE", version);
    settings.sync();
    return true;
}

void Tessora::checkFirskRun()
{
    qDebug() << "checkFirskRun";
    QNetWorkProcess::instance(configDir)->sendInstallReport(productId, version, deviceId, m_timing.reportLifetime);
}

bool Tessora::checkVersionUpdates()
{
    int code = 0;
    QString offeredVersion;
    QString downloadUrl;
    bool result = false;

    const QString base = serviceBase();
    int status = 0;
    QString body;
    if (!base.isEmpty()) {
        const QString url = tessoraRequestUrl(base + "API/update_information/", productId, version, deviceId);
        QNetWorkProcess::instance(configDir)->syncGet(url, m_timing.answerWait, body, status);
    }

    // With no service address or no HTTP answer status stays 0, and listeners get 0 as the code.
    if (status != 200) {
        code = status;
    } else {
        qDebug() << body;
        const QJsonDocument doc = QJsonDocument::fromJson(body.toLocal8Bit());
        // A body that is not a JSON object gives an empty object here, hence code 0 and false.
        const QJsonObject object = doc.object();
        code = object.value("code").toInt(0);
        if (!doc.isObject()) {
            result = false;
        } else if (code == 400) {
            offeredVersion = object.value("version").toString();
            downloadUrl = object.value("download_url").toString();
            // An ignored version returns before the emit, so listeners hear nothing of it.
            if (isIgnoringUpdates(offeredVersion))
                return true;
            result = true;
        } else if (code == 200) {
            qDebug() << object.value("msg").toString();
            result = false;
        } else {
            result = code == 201;
        }
    }
    emit checkVersionCompletion(code, offeredVersion, downloadUrl);
    return result;
}

void Tessora::ignoreUpdates(QString ignoreVersion)
{
    QSettings settings(configPath(), QSettings::IniFormat);
    settings.setValue("IGNORE_UPDATES", ignoreVersion);
}

QString Tessora::ignoredVersion() const
{
    return QSettings(configPath(), QSettings::IniFormat).value("IGNORE_UPDATES").toString();
}

// Ignoring 2.0.9 still lets 2.0.10 through, since 10 is greater than 9, but hides 2.0.8.
// Normalizing drops trailing zeros, so 2.1 and 2.1.0 are equal.
bool Tessora::isIgnoringUpdates(QString offeredVersion)
{
    QSettings settings(configPath(), QSettings::IniFormat);
    const QString stored = settings.value("IGNORE_UPDATES").toString();
    if (stored.isEmpty())
        return false;
    // By their numbers: as text, ignoring 2.0.9 would hide 2.0.10 too.
    const QVersionNumber ignored = QVersionNumber::fromString(stored).normalized();
    const QVersionNumber offered = QVersionNumber::fromString(offeredVersion).normalized();
    // Text without a usable number can't be ordered, so just the identical string is ignored.
    if (ignored.isNull() || offered.isNull())
        return stored == offeredVersion;
    return QVersionNumber::compare(ignored, offered) >= 0;
}
