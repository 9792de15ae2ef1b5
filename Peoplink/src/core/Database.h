#pragma once

#include "PeoplinkGlobal.h"

#include <QFuture>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// Settings every connection of the engine and the read side runs with.
PEOPLINK_EXPORT bool applyConnectionPragmas(QSqlDatabase& db);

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

// The quick check of the working database runs on another thread once the
// program has loaded its window (it reads the whole file). Until it has
// answered, a connection given to holdWrites waits for the answer at its first
// writing statement (starting the check if it has not started yet); once the
// file has failed it, every writing statement there is refused, so nothing is
// written to a damaged file.
namespace PageCheck {
// The file to check; the check itself starts with begin() or the first write.
PEOPLINK_EXPORT void prepare(const QString& path);
// Starts the check prepared (if not started yet); its answer comes in the future returned.
PEOPLINK_EXPORT QFuture<DatabaseCheck> begin();
// The answer, waited for (the check starts now if it has not); Usable when
// none was prepared.
PEOPLINK_EXPORT DatabaseCheck await();
PEOPLINK_EXPORT void holdWrites(QSqlDatabase& db);
// Waits for a check still running and forgets its answer.
PEOPLINK_EXPORT void clear();
} // namespace PageCheck
