#include "WCloudServer.h"

#include "CloudConstants.h"
#include "Database.h"
#include "FileErrors.h"
#include "InstallLayout.h"
#include "PrivateFiles.h"
#include "SchemaMigrations.h"
#include "ServiceConfig.h"
#include "TLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslSocket>
#include <QStandardPaths>
#include <QUuid>
#include <QWindow>

namespace {

WCloudServer* g_instance = nullptr;
#ifdef ROSTELLA_TEST_HOOKS
QString g_templateDirOverride;
#endif

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The path with its folder's links resolved, and the file's own link when it has one.
QString resolvedPath(const QFileInfo& file)
{
    if (file.exists())
        return file.canonicalFilePath();
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? file.absoluteFilePath() : folder + QLatin1Char('/') + file.fileName();
}

bool isWorkingDatabaseFile(const QFileInfo& target)
{
    const QString name =
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).databaseName();
    if (name.isEmpty())
        return false;
    const QString working = resolvedPath(QFileInfo(name));
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QString path = resolvedPath(target);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (path.compare(working + QLatin1String(suffix), cs) == 0)
            return true;
    }
    return false;
}

QString templateFolder()
{
#ifdef ROSTELLA_TEST_HOOKS
    if (!g_templateDirOverride.isNull())
        return g_templateDirOverride;
#endif
    return InstallLayout::shippedFilesFolder();
}

} // namespace

WCloudServer::WCloudServer(QObject* parent, const EngineTiming& timing, const WebSocketLimits& signIn)
    : QObject(parent),
      m_timing(timing),
      m_webSocketServer(nullptr, signIn),
      m_batchImport(nullptr, timing.batchImport),
      m_avatarManager(nullptr, timing.photos),
      m_uploadContact(nullptr, timing.writes),
      m_deleteContact(nullptr, timing.writes),
      m_mergeContact(nullptr, timing.writes)
{
}

WCloudServer::~WCloudServer() = default;

WCloudServer* WCloudServer::shareInstance(QObject* parent, const EngineTiming& timing, const WebSocketLimits& signIn)
{
    if (!g_instance)
        g_instance = new WCloudServer(parent, timing, signIn);
    return g_instance;
}

WCloudServer* createWCloudServerInstance(QObject* parent)
{
    return WCloudServer::shareInstance(parent);
}

#ifdef ROSTELLA_TEST_HOOKS
void WCloudServer::resetForTesting()
{
    delete g_instance;
    g_instance = nullptr;
    const QString name = QString::fromLatin1(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    dropEngineLoggerForTesting();
}

void WCloudServer::setTemplateDirForTesting(const QString& dir)
{
    g_templateDirOverride = dir;
}
#endif

bool WCloudServer::initialization()
{
    initializaLog();
    ServiceConfig::writeReportToLog();
    splog_d(QString("SSL libraries found: %1").arg(QSslSocket::supportsSsl() ? 1 : 0));

    if (!initializaDatabase())
        return false;

    connect(&m_webSocketServer, &WebSocketServer::onReceivedWebMessage, this, &WCloudServer::on_received_web_message);
    connect(&m_uploadContact, &UploadContact::onComplated, this, &WCloudServer::on_contact_manager_complated);
    connect(&m_deleteContact, &DeleteContact::onComplated, this, &WCloudServer::on_contact_manager_complated);
    connect(&m_mergeContact, &MergeContact::onComplated, this, &WCloudServer::on_contact_manager_complated);
    connect(&m_batchImport, &BatchImportContacts::batchCompleted, this, &WCloudServer::on_import_completed);
    connect(&m_batchImport, &BatchImportContacts::onProgress, this, &WCloudServer::on_import_porgress);

    qRegisterMetaType<QList<QPair<int, QString>>>("QList<QPair<int, QString>>");

    m_avatarDownloader = new AvatarDownloader(QString::fromLatin1(QSqlDatabase::defaultConnection),
                                              dataFolder() + "/cache", this, m_timing.photos);
    return true;
}

bool WCloudServer::initializaLog()
{
    const QString path = dataFolder();
    qDebug() << "Init applicate path:" << path;
    // Every contact and every token of the user lives below it.
    if (!makePrivateFolder(path)) {
        qDebug() << "Failed to create writable directory:" << path;
        return false;
    }
    setupDailyLog(path);
    splog_d("The program is starting to run..............................................................");
    splog_d(QString("Init applicate path: %1").arg(path));
    return true;
}

bool WCloudServer::initializaDatabase()
{
    const QString workingPath = QDir(dataFolder()).filePath(kDatabaseFileName);
    const QString templatePath = templateFolder() + "/" + kDatabaseFileName;
    splog_d(QString("Writable DB Path: %1").arg(workingPath));
    splog_d(QString("Install DB Path: %1").arg(templatePath));

    if (!QFile::exists(workingPath)) {
        splog_d("Database not found in writable directory. Creating new database.");
        if (!QFile::exists(templatePath)) {
            splog_d("Database not found in the install directory!");
            return false;
        }
        if (!QFile::copy(templatePath, workingPath)) {
            const bool full = noSpaceLeftFor(dataFolder());
            splog_d(QString("Failed to copy database to writable directory!%1")
                        .arg(full ? QStringLiteral(" No space left on the disk.") : QString()));
            m_databaseProblem =
                databaseProblemText(full ? DatabaseCheck::NoSpace : DatabaseCheck::ReadOnly, workingPath);
            return false;
        }
        QFile::setPermissions(workingPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A database of an earlier version may have been left readable by others.
    // SQLite gives its -wal and -shm files the database's own permissions.
    for (const char* suffix : {"", "-wal", "-shm"})
        makePrivateFile(workingPath + QLatin1String(suffix));

    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(workingPath);
    if (!db.open()) {
        splog_d(QString("Failed to open database: %1 (%2). The file was left as it is.")
                    .arg(db.lastError().text(), QDir::toNativeSeparators(workingPath)));
        m_databaseProblem = databaseProblemText(DatabaseCheck::Unreadable, workingPath);
        return false;
    }
    // Nothing may write to a file that cannot be used: no settings, no pass.
    const DatabaseCheck check = checkWorkingDatabase(db);
    if (check.state != DatabaseCheck::Usable) {
        splog_d(QString("Database check failed for %1: %2. The file was left as it is.")
                    .arg(QDir::toNativeSeparators(workingPath), check.detail));
        m_databaseProblem = databaseProblemText(check.state, workingPath);
        db.close();
        return false;
    }
    if (!upgradeDatabase(db, workingPath)) {
        db.close();
        return false;
    }

    m_settings.load();
    splog_d("Database initialized successfully.");
    return true;
}

bool WCloudServer::upgradeDatabase(QSqlDatabase& db, const QString& workingPath)
{
    const SchemaUpgrade upgrade = upgradeSchema(db);
    const QString file = QDir::toNativeSeparators(workingPath);
    const QString copy = QDir::toNativeSeparators(upgrade.copyPath);
    switch (upgrade.state) {
    case SchemaUpgrade::UpToDate:
        return true;
    case SchemaUpgrade::Upgraded:
        splog_d(QString("Database upgraded from version %1 to %2. The copy from before the upgrade is %3.")
                    .arg(upgrade.from)
                    .arg(upgrade.to)
                    .arg(copy));
        return true;
    case SchemaUpgrade::Newer:
        splog_d(QString("Database check failed for %1: schema version %2, this program knows up to %3. The file was "
                        "left as it is.")
                    .arg(file)
                    .arg(upgrade.from)
                    .arg(upgrade.to));
        m_databaseProblem = databaseProblemText(DatabaseCheck::Newer, workingPath);
        return false;
    case SchemaUpgrade::CopyFailed:
        splog_d(QString("Database upgrade from version %1 to %2 not started: no copy could be made at %3: %4. The "
                        "file was left as it is.")
                    .arg(upgrade.from)
                    .arg(upgrade.to)
                    .arg(copy, upgrade.detail));
        m_databaseProblem =
            tr("Vorlane Rostella must upgrade the contacts database %1 for this version, but could not first make "
               "a copy of it (%2). The file was left as it is. Free some space on its disk and make sure your user "
               "account may write to its folder, then start Vorlane Rostella again.")
                .arg(file, upgrade.detail);
        return false;
    case SchemaUpgrade::StepFailed:
        break;
    }
    splog_d(QString("Database upgrade from version %1 to %2 failed at version %3: %4. The file was left as it "
                    "is. The copy from before the upgrade is %5.")
                .arg(upgrade.from)
                .arg(upgrade.to)
                .arg(upgrade.failedStep)
                .arg(upgrade.detail, copy.isEmpty() ? QStringLiteral("not made") : copy));
    m_databaseProblem =
        tr("Vorlane Rostella could not upgrade the contacts database %1 for this version, and left it as it was. "
           "A copy from before the upgrade is %2. Go back to the version you had before to keep using it, or move "
           "the file to another folder to start with an empty database: your accounts' contacts download again "
           "when you sign in.")
            .arg(file, copy);
    return false;
}

QString WCloudServer::databaseProblem() const
{
    return m_databaseProblem;
}

QString WCloudServer::databaseProblemText(int state, const QString& path)
{
    const QString file = QDir::toNativeSeparators(path);
    switch (state) {
    case DatabaseCheck::NoSpace:
        return tr("There is no space left on the disk that holds the contacts database %1. Free some space on "
                  "that disk, then start Vorlane Rostella again.")
            .arg(file);
    case DatabaseCheck::ReadOnly:
        return tr("The contacts database %1 cannot be written. Give your user account write permission on the "
                  "file and on its folder, then start Vorlane Rostella again.")
            .arg(file);
    case DatabaseCheck::Newer:
        return tr("This database was written by a newer version of Rostella. Vorlane Rostella has left %1 as it "
                  "is. Install the newer version again to use it, or move the file to another folder to start with "
                  "an empty database: your accounts' contacts download again when you sign in.")
            .arg(file);
    case DatabaseCheck::Unreadable:
        return tr("The contacts database %1 cannot be read. Check that the file and its folder belong to your "
                  "user account, then start Vorlane Rostella again.")
            .arg(file);
    default:
        return tr("The contacts database %1 is damaged. Vorlane Rostella has left it as it is. Close the "
                  "program, then put a backup copy in its place, or move the file to another folder to start "
                  "with an empty database: your accounts' contacts download again when you sign in.")
            .arg(file);
    }
}

bool WCloudServer::backup_database(QString dbPath)
{
    const QFileInfo target(dbPath);
    const QFileInfo folder(target.absolutePath());
    if (dbPath.isEmpty() || !folder.isDir() || !folder.isWritable() || (target.exists() && !target.isWritable())
        || target.isDir()) {
        splog_d(QString("The current path is not writable:%1").arg(dbPath));
        return false;
    }
    // The copy replaces its target: over the working database or its
    // write-ahead files it would wreck the database in use.
    if (isWorkingDatabaseFile(target)) {
        splog_d(QString("backup_database: refused: %1 is the working database or one of its files")
                    .arg(QDir::toNativeSeparators(dbPath)));
        return false;
    }

    // VACUUM INTO gives a consistent copy even while a pass is writing. The copy
    // may land anywhere the user picks, so it carries no tokens; secure_delete
    // keeps their old bytes out of the file's free pages.
    const QString tmpPath = target.absolutePath() + "/." + target.fileName() + "."
                            + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".tmp";
    // The copy holds every contact: made private before anything is written to it.
    bool ok = createPrivateFile(tmpPath);
    if (!ok)
        splog_d(QString("backup_database: cannot create %1").arg(QDir::toNativeSeparators(tmpPath)));
    if (ok) {
        QSqlQuery vacuum(QSqlDatabase::database());
        vacuum.prepare("VACUUM INTO ?");
        vacuum.addBindValue(tmpPath);
        ok = vacuum.exec();
        if (!ok)
            splog_d(QString("backup_database: %1").arg(vacuum.lastError().text()));
    }
    if (ok) {
        const QString name = "backup_" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", name);
            copy.setDatabaseName(tmpPath);
            ok = copy.open();
            if (ok) {
                QSqlQuery q(copy);
                ok = q.exec("PRAGMA secure_delete=ON")
                     && q.exec("UPDATE Account SET access_token = NULL, refresh_token = NULL");
                if (!ok)
                    splog_d(QString("backup_database: %1").arg(q.lastError().text()));
                q.finish();
                copy.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    if (ok) {
        if (QFile::exists(dbPath))
            QFile::remove(dbPath);
        ok = QFile::rename(tmpPath, dbPath);
    }
    if (!ok) {
        QFile::remove(tmpPath);
        if (noSpaceLeftFor(target.absolutePath()))
            splog_d(QString("backup_database: no space left on the disk that holds %1")
                        .arg(QDir::toNativeSeparators(target.absolutePath())));
        splog_d("Database backup failed.");
        return false;
    }
    splog_d(QString("Database backup successful! Saved to:%1").arg(dbPath));
    return true;
}

bool WCloudServer::import_database(QString targetDbPath)
{
    Q_UNUSED(targetDbPath);
    return true;
}

void WCloudServer::spdlog_msg(QString message)
{
    splog_d(message);
}

QVariantMap WCloudServer::getCategorySettings(const QString& category)
{
    return m_settings.categorySettings(category);
}

bool WCloudServer::updateSetting(const QString& category, const QString& key, const QVariant& value)
{
    return m_settings.updateSetting(category, key, value);
}
