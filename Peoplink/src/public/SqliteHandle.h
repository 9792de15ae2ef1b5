#pragma once

#include "PeoplinkGlobal.h"

class QSqlDatabase;
struct sqlite3;

// The SQLite connection under an open Qt connection; null for a closed one or
// any other driver. For statements stepped through SQLite itself.
PEOPLINK_EXPORT sqlite3* sqliteHandle(const QSqlDatabase& db);
