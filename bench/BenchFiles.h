#pragma once

// Growth rows measure two sizes back to back in each repetition: each size's
// database is kept in a file of its own, and the engine's connection moves
// from one to the other between runs.

#include "Database.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace bench {

// A copy of the engine's database (at from) as it is now.
inline bool keepCopy(const QString& from, const QString& to)
{
    QSqlQuery checkpoint;
    return checkpoint.exec("PRAGMA wal_checkpoint(TRUNCATE)") && (!QFile::exists(to) || QFile::remove(to))
           && QFile::copy(from, to);
}

// The engine's connection moved onto another database file, with the
// engine's connection settings (and so an empty page cache).
inline bool reopenOn(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::database();
    db.close();
    db.setDatabaseName(path);
    return db.open() && applyConnectionPragmas(db);
}

} // namespace bench
