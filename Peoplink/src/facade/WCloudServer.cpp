/*
 * Builds and starts the engine that ties the contact services together, and passes settings, log
 * and database calls on to them. The services live in one Parts object, to which the engine's
 * reference members are bound. initialization() makes the data folder and the log, opens and if
 * needed upgrades the database, and then connects the services' signals. The full page check can
 * come later through beginDatabaseCheck, with writes held until its answer is in. A failed start
 * or check leaves a text for the user in m_databaseProblem.
 */
#include "WCloudServer.h"

#include "AvatarDownloader.h"
#include "AvatarManager.h"
#include "BatchImportContacts.h"
#include "CloudConstants.h"
#include "CloudContactBuilder.h"
#include "CloudRequest.h"
#include "ContactFileService.h"
#include "ContactParser.h"
#include "Database.h"
#include "DatabaseFile.h"
#include "DeleteContact.h"
#include "DuplicateService.h"
#include "EmailProvider.h"
#include "FileErrors.h"
#include "InstallLayout.h"
#include "MembershipWriter.h"
#include "MergeContact.h"
#include "PrivateFiles.h"
#include "SchemaMigrations.h"
#include "ServiceConfig.h"
#include "SettingsManager.h"
#include "TLogger.h"
#include "UploadContact.h"
#include "WebSocketServer.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaType>
#include "NetworkAccess.h"
#include <QPair>
#include <QSqlDatabase>
#include <QSslSocket>
#include <QStandardPaths>
#include <QWindow>

namespace {

// The one shared engine, made by the first shareInstance call.
WCloudServer* g_instance = nullptr;
#ifdef ROSTELLA_TEST_HOOKS
QString g_templateDirOverride;
#endif

// Qt builds this path from the organization and application names, so they must be set before the
// first call.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString templateFolder()
{
#ifdef ROSTELLA_TEST_HOOKS
    // The test is for null, not for empty: an override set to an empty but non-null string still
    // counts, and setting a null QString brings back the shipped folder.
    if (!g_templateDirOverride.isNull())
        return g_templateDirOverride;
#endif
    return InstallLayout::shippedFilesFolder();
}

} // namespace

// Owns the services by value. They are built in the order they are declared below, whatever the
// order of the initializer list, and destroyed in reverse. A service that comes to depend on
// another must be declared after it.
struct WCloudServer::Parts
{
    Parts(const EngineTiming& timing, const WebSocketLimits& signIn)
        : webSocketServer(nullptr, signIn),
          batchImport(nullptr, timing.batchImport),
          avatarManager(nullptr, timing.photos),
          uploadContact(nullptr, timing.writes),
          deleteContact(nullptr, timing.writes),
          mergeContact(nullptr, timing.writes),
          membership(nullptr, timing.writes)
    {
    }

    EmailProviderClassifier providerClassifier;
    CloudContactBuilder contactBuilder;
    ContactParser contactParser;
    WebSocketServer webSocketServer;
    DuplicateService duplicateService;
    ContactFileService fileService;
    BatchImportContacts batchImport;
    SettingsManager settings;
    AvatarManager avatarManager;
    UploadContact uploadContact;
    DeleteContact deleteContact;
    MergeContact mergeContact;
    MembershipWriter membership;
};

// The reference members are bound through m_parts, so the class must declare m_parts before them:
// members are initialized in declaration order, not in the order written here. With m_parts later,
// they would be bound through a pointer not yet set.
WCloudServer::WCloudServer(QObject* parent, const EngineTiming& timing, const WebSocketLimits& signIn)
    : QObject(parent),
      m_parts(std::make_unique<Parts>(timing, signIn)),
      m_providerClassifier(m_parts->providerClassifier),
      m_timing(timing),
      m_contactBuilder(m_parts->contactBuilder),
      m_contactParser(m_parts->contactParser),
      m_webSocketServer(m_parts->webSocketServer),
      m_duplicateService(m_parts->duplicateService),
      m_fileService(m_parts->fileService),
      m_batchImport(m_parts->batchImport),
      m_settings(m_parts->settings),
      m_avatarManager(m_parts->avatarManager),
      m_uploadContact(m_parts->uploadContact),
      m_deleteContact(m_parts->deleteContact),
      m_mergeContact(m_parts->mergeContact),
      m_membership(m_parts->membership)
{
}

WCloudServer::~WCloudServer()
{
    // The default connection may outlive the engine: it no longer asks the check.
    if (m_pageCheck && QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection))) {
        // The false argument fetches the connection without opening it if it is closed.
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        m_pageCheck->release(db);
    }
}

// The arguments count only on the call that creates the engine; later calls return the existing
// one and ignore their parent, timing and limits.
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
// The engine goes first, while the default connection still exists, so that its destructor can
// release the page check from it.
void WCloudServer::resetForTesting()
{
    delete g_instance;
    g_instance = nullptr;
    const QString name = QString::fromLatin1(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(name)) {
        {
            // The inner block ends the life of this handle before removeDatabase, which warns of a
            // connection still in use while a QSqlDatabase copy of it exists.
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

// Each step rests on the one before: the database lies in the folder that the log step creates,
// and the services are connected once the database is usable. Each return of false leaves its
// reason in m_databaseProblem. Call it once per engine, as a second run would connect the signals
// again and each slot would then run twice per signal.
bool WCloudServer::initialization()
{
    if (!initializaLog()) {
        // Without its folder there is no database either: the user is told which folder.
        m_databaseProblem = tr("Vorlane Rostella cannot create its data folder %1. Make sure your user account may "
                               "write there, then start Vorlane Rostella again.")
                                .arg(QDir::toNativeSeparators(dataFolder()));
        return false;
    }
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
    connect(&m_batchImport, &BatchImportContacts::valuesLeftOut, this, &WCloudServer::onValuesLeftOut);
    // The import calls this with an account and a callback, and the engine answers by calling done
    // with a bool. Capturing this is sound because the import belongs to the engine's Parts.
    m_batchImport.setReadBack(
        [this](int accountId, std::function<void(bool)> done) { readBackImport(accountId, std::move(done)); });
    // Waits begin and end on any thread; the screens hear of each account's
    // state when it changes.
    connect(ServiceBusy::instance(), &ServiceBusy::changed, this, [this](int accountId) {
        // With the engine as context, this runs on the engine's thread, perhaps after the state
        // has changed again, so the state is asked for now. Two overlapping waits on one account
        // emit a single true. An account not seen before counts as not busy, so a first report of
        // not busy emits nothing.
        const bool busy = ServiceBusy::instance()->isBusy(accountId);
        if (m_busyShown.value(accountId) == busy)
            return;
        m_busyShown.insert(accountId, busy);
        emit onServiceBusy(accountId, busy);
    });

    // A queued connection must know the type by name to copy the list from one thread to another.
    qRegisterMetaType<QList<QPair<int, QString>>>("QList<QPair<int, QString>>");

    // The downloader is given the name of the default connection, so it is made after the database
    // has been opened.
    m_avatarDownloader = new AvatarDownloader(QString::fromLatin1(QSqlDatabase::defaultConnection),
                                              dataFolder() + "/cache", this, m_timing.photos);
    return true;
}

bool WCloudServer::initializaLog()
{
    const QString path = dataFolder();
    // Plain qDebug is used up to setupDailyLog, because the daily log needs the folder that is
    // made here.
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

// Opens the working database, puts its writes on hold, upgrades it and loads the settings, in that
// order. A failure after the opening closes the connection again.
bool WCloudServer::initializaDatabase()
{
    QString workingPath;
    // Stays Usable when openWorking fails for want of a file, which is how the two failures below
    // are told apart.
    DatabaseCheck::State problem = DatabaseCheck::Usable;
    if (!DatabaseFile::openWorking(dataFolder(), templateFolder(), &workingPath, &problem, Pages::Later)) {
        if (problem != DatabaseCheck::Usable) {
            m_databaseProblem = databaseProblemText(problem, workingPath);
        } else {
            // No database yet and nothing to make one from: the install is incomplete.
            m_databaseProblem =
                tr("Vorlane Rostella cannot find the empty contacts database %1 it starts from. Install Vorlane "
                   "Rostella again, then start it again.")
                    .arg(QDir::toNativeSeparators(templateFolder() + "/" + QFileInfo(workingPath).fileName()));
        }
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database();
    // Reading every page takes long on a large file: the check runs on another
    // thread once the window is loaded (beginDatabaseCheck), and every write
    // waits for its answer (PageCheck). An upgrade is no write to make on a
    // file not checked yet: it waits here.
    m_pageCheck = std::make_shared<PageCheck>(workingPath);
    // The hold must be in place before anything can write through this connection, the upgrade
    // included.
    m_pageCheck->holdWrites(db);
    // The version is compared first because awaitDatabaseCheck blocks. A file at version 3 with
    // schemaVersion() at 4 waits for the whole check here; a file already at 4 goes on at once and
    // is checked later.
    if (databaseVersion(db) < schemaVersion() && !awaitDatabaseCheck().isEmpty()) {
        db.close();
        return false;
    }
    if (!upgradeDatabase(db, workingPath)) {
        db.close();
        return false;
    }
    // Settings are loaded after the upgrade, so they are read from tables of the current schema.
    m_settings.load();
    splog_d("Database initialized successfully.");
    return true;
}

// Starts the page check and calls failed with the user's text if a problem is found; a good result
// calls nothing. An empty failed is allowed, in which case the problem is still logged and kept in
// m_databaseProblem.
void WCloudServer::beginDatabaseCheck(std::function<void(const QString& problem)> failed)
{
    auto* watcher = new QFutureWatcher<DatabaseCheck>(this);
    // Connected before setFuture, so that a check which finishes quickly cannot end unnoticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, failed] {
        watcher->deleteLater();
        // Asking through awaitDatabaseCheck instead of reading the watcher's result keeps the
        // logging and the user's text in one place.
        const QString problem = awaitDatabaseCheck();
        if (!problem.isEmpty() && failed)
            failed(problem);
    });
    watcher->setFuture(m_pageCheck ? m_pageCheck->begin() : QFuture<DatabaseCheck>());
}

// Blocks until the page check has answered. It returns the stored problem, so a problem recorded
// earlier in the start is returned even when the pages are fine. An empty string means that
// nothing is known to be wrong.
QString WCloudServer::awaitDatabaseCheck()
{
    const DatabaseCheck pages = m_pageCheck ? m_pageCheck->await() : DatabaseCheck();
    // The first problem stays: a second call, or an earlier failure, neither logs again nor
    // replaces the text.
    if (pages.state != DatabaseCheck::Usable && m_databaseProblem.isEmpty()) {
        const QString path = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).databaseName();
        splog_d(QString("Database check failed for %1: %2. The file was left as it is.")
                    .arg(QDir::toNativeSeparators(path), pages.detail));
        m_databaseProblem = databaseProblemText(pages.state, path);
    }
    return m_databaseProblem;
}

// Returns true when the schema is current or has just been upgraded. Each other state stores a
// text for the user and returns false, and the caller then closes the connection.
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
        // The numbers are filled in first, and the path and the detail together in one last arg
        // call. Text such as %4 inside the path is then not mistaken for a placeholder.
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
    // Leaves the switch for the shared ending below, which thus handles a failed step alone.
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

// Takes a DatabaseCheck state as an int. The default branch says the file is damaged and would say
// so for Usable too, so callers must rule that state out first.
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
    return DatabaseFile::backup(dbPath);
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

// Answers from m_settings, which initializaDatabase loads once the database is open and upgraded.
QVariantMap WCloudServer::getCategorySettings(const QString& category)
{
    return m_settings.categorySettings(category);
}

bool WCloudServer::updateSetting(const QString& category, const QString& key, const QVariant& value)
{
    return m_settings.updateSetting(category, key, value);
}
