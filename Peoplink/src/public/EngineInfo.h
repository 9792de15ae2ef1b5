#pragma once

// What the program takes from the engine besides the facade.

#include "PeoplinkGlobal.h"

#include <QString>

// The product identifier: the first part of the sign-in state, and what the
// program passes to the update check.
inline const QString kProductId = QStringLiteral("88");

// The program's help links, from [Links] of the service configuration (read
// once while the library loads; read them inside functions only).
extern PEOPLINK_EXPORT const QString& kAppGuideLink;
extern PEOPLINK_EXPORT const QString& kAppFaqLink;
extern PEOPLINK_EXPORT const QString& kAppProductLink;
extern PEOPLINK_EXPORT const QString& kAppSupportLink;

// The folder of the daily log files: the one set up, or before any set-up the
// one under the per-user data folder.
PEOPLINK_EXPORT QString engineLogFolder();
// Routes Qt's messages (qDebug, QML's console.log, ...) for the program:
// debug and info messages become debug lines of the log, and reach the
// terminal only when debug output is on; warnings and worse go to the
// terminal as before and into the log.
PEOPLINK_EXPORT void installMessageRouting();
