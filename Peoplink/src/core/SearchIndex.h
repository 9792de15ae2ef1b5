#pragma once

#include "PeoplinkGlobal.h"

#include <QSqlDatabase>

// Brings the search rows of the contacts changed since the last time up to
// date (ContactSearchPending, filled by the schema's triggers), inside the
// caller's transaction: one statement for all of them, where a statement per
// changed row would cost several times as much. Nothing to do, or a database
// without the search index: nothing happens. A step that fails stops the rest;
// the contacts stay pending and searches read them the plain way.
PEOPLINK_EXPORT bool catchUpSearchIndex(QSqlDatabase db);
