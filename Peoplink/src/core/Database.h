#pragma once

#include "PeoplinkGlobal.h"
#include "SqliteHandle.h"

#include <QFuture>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <atomic>

// Settings every connection of the engine and the read side runs with (the
// working database's check gives its connection the same).
PEOPLINK_EXPORT bool applyConnectionPragmas(QSqlDatabase& db);

// Held by a writer of many pages in a row (a full sync pass) while it runs:
// the write-ahead log grows further before a commit of any connection copies
// it into the database, so pages changed by several of its commits are
// copied once.
class PEOPLINK_EXPORT LongWrites
{
public:
    LongWrites();
    ~LongWrites();
    LongWrites(const LongWrites&) = delete;
    LongWrites& operator=(const LongWrites&) = delete;
};
// Copies what the log holds into the database without waiting for readers or
// writers, and empties the log when nobody reads from it.
PEOPLINK_EXPORT void checkpointLog(QSqlDatabase& db);

// Prepares sql on the default connection, binds values by position, executes.
PEOPLINK_EXPORT bool execSqlLogged(const QString& sql, const QVariantList& values);

// Whether the working database can be used, and if not, why.
struct DatabaseCheck
{
    enum State { Usable, Unreadable, Damaged, ReadOnly, NoSpace, Newer };
    State state = Usable;
    QString detail; // the driver's or the check's own words, for the log
};

// Checks a freshly opened working database before anything is written to it:
// the file may be written, it reads, passes SQLite's quick check (unless
// `pages` is Later: see PageCheck), was not written by a newer schema than
// this program knows, holds the engine's tables and takes the connection
// settings. A file that fails is not changed: the reading checks run before
// the journal mode is set.
enum class Pages { Now, Later };
PEOPLINK_EXPORT DatabaseCheck checkWorkingDatabase(QSqlDatabase& db, Pages pages = Pages::Now);

// SQLite's quick check of every page of the database file at path, on a
// connection of its own; any thread may call it.
PEOPLINK_EXPORT DatabaseCheck checkDatabasePages(const QString& path);

// The quick check of one working database file; it runs on another thread
// once the program has loaded its window (it reads the whole file). Until it
// has answered, a connection given to holdWrites waits for the answer at its
// first writing statement (starting the check if it has not started yet);
// once the file has failed it, every writing statement there is refused, so
// nothing is written to a damaged file. Each check holds only the connections
// given to it: other files, and other connections, are not its business.
// SQLite calls back into the check: whoever owns a held connection keeps the
// check alive while the connection is open (a shared pointer), or releases it.
class PEOPLINK_EXPORT PageCheck
{
public:
    // The file to check; the check itself starts with begin() or the first write.
    explicit PageCheck(const QString& path);
    // Waits for a check still running.
    ~PageCheck();
    PageCheck(const PageCheck&) = delete;
    PageCheck& operator=(const PageCheck&) = delete;

    // Starts the check (if not started yet); its answer comes in the future returned.
    QFuture<DatabaseCheck> begin();
    // The answer, waited for (the check starts now if it has not).
    DatabaseCheck await();
    void holdWrites(QSqlDatabase& db);
    // The connection no longer waits for this check (it is not told of its answer).
    void release(QSqlDatabase& db);

private:
    enum State { Prepared, Running, Passed, Failed };
    // Called by SQLite as it prepares a statement, once per action the statement takes.
    static int authorize(void* check, int action, const char*, const char*, const char*, const char*);
    // With m_mutex held.
    void beginLocked();

    const QString m_path;
    std::atomic<int> m_state{Prepared};
    QMutex m_mutex;
    QFuture<DatabaseCheck> m_running;
    DatabaseCheck m_answer;
};
