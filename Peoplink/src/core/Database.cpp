#include "Database.h"

#include "TLogger.h"

#include "FileErrors.h"
#include "SchemaMigrations.h"

#include <QDebug>
#include <QFileInfo>
#include <QFuture>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QtConcurrent>

#include <sqlite3.h>

#include <atomic>

namespace {

// The journals of statements and savepoints in memory: on disk, a write
// inside a transaction copies every page it changes to a file first.
const char* const kTempStore = "PRAGMA temp_store=MEMORY";
// A page cache of up to 8 MB (SQLite's own default is 2 MB): the name-order
// index and the rows a list or search walks stay in memory at 100,000
// contacts; a small book never fills it.
const char* const kCacheSize = "PRAGMA cache_size=-8000";
const char* const kBusyTimeout = "PRAGMA busy_timeout=5000";

// Pages in the write-ahead log before a commit copies them into the
// database: SQLite's default, and while a long writer runs (about 40 MB of
// log; at 100,000 contacts a sync pass copies 2.7x less than with the
// default). The limit is the process's, not a connection's: another
// connection's commit during a long write would otherwise copy the log each
// time (tens of ms on the program's thread).
constexpr int kCheckpointPages = 1000;
constexpr int kLongWriteCheckpointPages = 10000;
std::atomic<int> s_longWriters{0};

int checkpointWhenDue(void*, sqlite3* db, const char* name, int pages)
{
    const int limit = s_longWriters.load() > 0 ? kLongWriteCheckpointPages : kCheckpointPages;
    if (pages >= limit)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// In place of SQLite's own automatic checkpoint, which counts per connection.
void useSharedCheckpointLimit(const QSqlDatabase& db)
{
    if (sqlite3* handle = sqliteHandle(db))
        sqlite3_wal_hook(handle, &checkpointWhenDue, nullptr);
}

} // namespace

bool applyConnectionPragmas(QSqlDatabase& db)
{
    QSqlQuery query(db);
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", kBusyTimeout, kTempStore, kCacheSize}) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            qWarning() << "Failed to set" << pragma << query.lastError().text();
            return false;
        }
        query.finish();
    }
    useSharedCheckpointLimit(db);
    return true;
}

LongWrites::LongWrites()
{
    ++s_longWriters;
}

LongWrites::~LongWrites()
{
    --s_longWriters;
}

void checkpointLog(QSqlDatabase& db)
{
    QSqlQuery query(db);
    // Without waiting: a checkpoint that meets a reader or a writer copies
    // what it can and leaves the log's file as it is.
    query.exec(QStringLiteral("PRAGMA busy_timeout=0"));
    if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        splog_d(QString("Database: checkpoint: %1").arg(query.lastError().text()));
    query.finish();
    query.exec(QString::fromLatin1(kBusyTimeout));
}

bool execSqlLogged(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.prepare(sql)) {
        splog_d(QString("Failed to prepare SQL: %1").arg(query.lastError().text()));
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        splog_d(QString("SQL execution failed: %1").arg(query.lastError().text()));
        splog_debug(QString("Query was: %1").arg(sql));
        return false;
    }
    return true;
}

namespace {

// The engine's tables; a database without them is not one of ours.
const char* const kTables[] = {"Account", "Contact", "Emails",  "PhoneNumbers", "Addresses", "Labels",
                               "Groups",  "IgnoredContacts", "Setting", "ChangeLog", "SyncStatus"};

DatabaseCheck failed(const QSqlDatabase& db, const QString& error)
{
    const QFileInfo file(db.databaseName());
    DatabaseCheck check;
    check.detail = error;
    if (noSpaceLeftFor(file.absolutePath()))
        check.state = DatabaseCheck::NoSpace;
    else if (error.contains(QLatin1String("not a database")) || error.contains(QLatin1String("malformed")))
        check.state = DatabaseCheck::Damaged;
    else if (!file.isFile() || !file.isReadable())
        check.state = DatabaseCheck::Unreadable;
    else if (error.contains(QLatin1String("readonly")) || !file.isWritable()
             || !QFileInfo(file.absolutePath()).isWritable())
        check.state = DatabaseCheck::ReadOnly;
    else
        check.state = DatabaseCheck::Unreadable;
    return check;
}

// SQLite's quick check on db; Usable, Damaged or why it could not run.
DatabaseCheck quickCheck(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check(1)")))
        return failed(db, query.lastError().text());
    const QString verdict = query.next() ? query.value(0).toString() : QString();
    query.finish();
    DatabaseCheck check;
    if (verdict != QLatin1String("ok")) {
        check.state = DatabaseCheck::Damaged;
        check.detail = QStringLiteral("quick check: %1").arg(verdict.left(200));
    }
    return check;
}

} // namespace

DatabaseCheck checkWorkingDatabase(QSqlDatabase& db, Pages pages)
{
    // SQLite opens a file it may not write for reading, and says so only at
    // the first write; the file system tells without a write.
    const QFileInfo file(db.databaseName());
    if (file.isFile() && file.isReadable() && !file.isWritable()) {
        DatabaseCheck check;
        check.state = DatabaseCheck::ReadOnly;
        check.detail = QStringLiteral("the file may not be written");
        return check;
    }

    QSqlQuery query(db);
    if (!query.exec(QString::fromLatin1(kBusyTimeout)))
        return failed(db, query.lastError().text());
    query.finish();

    if (pages == Pages::Now) {
        const DatabaseCheck check = quickCheck(db);
        if (check.state != DatabaseCheck::Usable)
            return check;
    }

    // Before the tables: a newer schema may have moved them.
    QString versionError;
    const int version = databaseVersion(db, &versionError);
    if (version < 0)
        return failed(db, versionError);
    if (version == 0) {
        DatabaseCheck check;
        check.state = DatabaseCheck::Damaged;
        check.detail = QStringLiteral("not a contacts database: no valid schema version");
        return check;
    }
    if (version > schemaVersion()) {
        DatabaseCheck check;
        check.state = DatabaseCheck::Newer;
        check.detail = QStringLiteral("written by a newer version: schema version %1, this program knows up to %2")
                           .arg(version)
                           .arg(schemaVersion());
        return check;
    }

    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        return failed(db, query.lastError().text());
    QSet<QString> present;
    while (query.next())
        present.insert(query.value(0).toString());
    query.finish();
    QStringList missing;
    for (const char* table : kTables) {
        if (!present.contains(QString::fromLatin1(table)))
            missing << QString::fromLatin1(table);
    }
    if (!missing.isEmpty()) {
        DatabaseCheck check;
        check.state = DatabaseCheck::Damaged;
        check.detail = QStringLiteral("not a contacts database: no table %1").arg(missing.join(QStringLiteral(", ")));
        return check;
    }

    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return failed(db, query.lastError().text());
    const QString mode = query.next() ? query.value(0).toString() : QString();
    query.finish();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return failed(db, QStringLiteral("journal mode stays %1").arg(mode));
    for (const char* pragma : {"PRAGMA synchronous=NORMAL", kTempStore, kCacheSize}) {
        if (!query.exec(QString::fromLatin1(pragma)))
            return failed(db, query.lastError().text());
    }
    useSharedCheckpointLimit(db);
    return DatabaseCheck();
}

DatabaseCheck checkDatabasePages(const QString& path)
{
    const QString name = QStringLiteral("pagecheck_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    DatabaseCheck check;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            check = failed(db, db.lastError().text());
        } else {
            QSqlQuery query(db);
            // The check reads each page once: a small page cache is enough.
            check = query.exec(QString::fromLatin1(kBusyTimeout))
                            && query.exec(QStringLiteral("PRAGMA cache_size=-256"))
                        ? quickCheck(db)
                        : failed(db, query.lastError().text());
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return check;
}

namespace {

bool writes(int action)
{
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
        return true;
    default:
        return false;
    }
}

} // namespace

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

PageCheck::PageCheck(const QString& path)
    : m_path(path)
{
}

PageCheck::~PageCheck()
{
    QMutexLocker lock(&m_mutex);
    m_running.waitForFinished();
}

void PageCheck::beginLocked()
{
    if (m_state.load(std::memory_order_acquire) != Prepared)
        return;
    const QString path = m_path;
    m_running = QtConcurrent::run([path] { return checkDatabasePages(path); });
    m_state.store(Running, std::memory_order_release);
}

int PageCheck::authorize(void* check, int action, const char*, const char*, const char*, const char*)
{
    auto* self = static_cast<PageCheck*>(check);
    if (self->m_state.load(std::memory_order_acquire) == Passed || !writes(action))
        return SQLITE_OK;
    return self->await().state == DatabaseCheck::Usable ? SQLITE_OK : SQLITE_DENY;
}

QFuture<DatabaseCheck> PageCheck::begin()
{
    QMutexLocker lock(&m_mutex);
    beginLocked();
    return m_running;
}

DatabaseCheck PageCheck::await()
{
    QMutexLocker lock(&m_mutex);
    beginLocked();
    if (m_state.load(std::memory_order_acquire) == Running) {
        m_running.waitForFinished();
        m_answer = m_running.result();
        m_running = QFuture<DatabaseCheck>();
        m_state.store(m_answer.state == DatabaseCheck::Usable ? Passed : Failed, std::memory_order_release);
    }
    return m_state.load(std::memory_order_acquire) == Failed ? m_answer : DatabaseCheck();
}

void PageCheck::holdWrites(QSqlDatabase& db)
{
    if (m_state.load(std::memory_order_acquire) == Passed)
        return;
    if (sqlite3* handle = sqliteHandle(db))
        sqlite3_set_authorizer(handle, &PageCheck::authorize, this);
}

void PageCheck::release(QSqlDatabase& db)
{
    if (sqlite3* handle = sqliteHandle(db))
        sqlite3_set_authorizer(handle, nullptr, nullptr);
}
