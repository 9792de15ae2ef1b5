#pragma once

#include "PeoplinkGlobal.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace spdlog {
class logger;
}
class QNetworkReply;

// The engine's daily log: <per-user data folder>/Log/log_YYYY-MM-DD.log.
PEOPLINK_EXPORT std::shared_ptr<spdlog::logger> engineLogger();
PEOPLINK_EXPORT void setupDailyLog(const QString& dataFolder);
// The folder of the daily log files: the one set up, or before any set-up the
// one under the per-user data folder.
PEOPLINK_EXPORT QString engineLogFolder();
PEOPLINK_EXPORT void splog_d(const QString& message);
// A line for whoever is finding a fault: written at debug level, which is off
// unless the environment variable ROSTELLA_DEBUG is set (to anything but 0).
PEOPLINK_EXPORT void splog_debug(const QString& message);
PEOPLINK_EXPORT bool debugOutputEnabled();
// Routes Qt's messages (qDebug, QML's console.log, ...) for the program:
// debug and info messages become debug lines of the log, and reach the
// terminal only when debug output is on; warnings and worse go to the
// terminal as before and into the log.
PEOPLINK_EXPORT void installMessageRouting();
// Logs a failed reply; returns its HTTP status and sets errorOut to the
// service's error.message, or to the network layer's text.
PEOPLINK_EXPORT int logReplyError(QNetworkReply* reply, QString& errorOut);

// Copies of values that may go into the log with their secrets masked.
PEOPLINK_EXPORT QJsonObject maskSecretsForLog(const QJsonObject& object);
PEOPLINK_EXPORT QString urlForLog(const QUrl& url);

#ifdef ROSTELLA_TEST_HOOKS
PEOPLINK_EXPORT void dropEngineLoggerForTesting();
#endif
