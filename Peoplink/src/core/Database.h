#pragma once

#include "PeoplinkGlobal.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// Settings every connection of the engine and the read side runs with.
PEOPLINK_EXPORT bool applyConnectionPragmas(QSqlDatabase& db);

// Prepares sql on the default connection, binds values by position, executes.
PEOPLINK_EXPORT bool execSqlLogged(const QString& sql, const QVariantList& values);
