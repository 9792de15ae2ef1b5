#pragma once

#include "PeoplinkGlobal.h"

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
// the file may be written, it reads, passes SQLite's quick check, was not
// written by a newer schema than this program knows, holds the engine's
// tables and takes the connection settings. A file that fails is not
// changed: the reading checks run before the journal mode is set.
PEOPLINK_EXPORT DatabaseCheck checkWorkingDatabase(QSqlDatabase& db);
