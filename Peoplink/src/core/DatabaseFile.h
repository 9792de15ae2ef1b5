#pragma once

#include "Database.h"
#include "PeoplinkGlobal.h"

#include <QString>

// The working database file of the engine: opened from its template at the
// first start, and copied for a backup. Both log what they do and why they
// stop.
namespace DatabaseFile {

// Copies the template (from templateFolder) into dataFolder when no working
// database is there yet, opens it as the default connection and checks it
// (its pages too unless `pages` is Later). True when it is ready. On false the
// file is left as it was, and problem says what is wrong with it (Usable when
// it is the template that is missing).
PEOPLINK_EXPORT bool openWorking(const QString& dataFolder, const QString& templateFolder, QString* workingPath,
                                 DatabaseCheck::State* problem, Pages pages = Pages::Now);

// A consistent copy of the working database at dbPath, without tokens;
// refused when dbPath is the working database or one of its files.
PEOPLINK_EXPORT bool backup(const QString& dbPath);

} // namespace DatabaseFile
