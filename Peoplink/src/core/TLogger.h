#pragma once

#include "EngineInfo.h"
#include "PeoplinkGlobal.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace spdlog {
class logger;
}

// The engine's daily log: <per-user data folder>/Log/log_YYYY-MM-DD.log.
PEOPLINK_EXPORT std::shared_ptr<spdlog::logger> engineLogger();
PEOPLINK_EXPORT void setupDailyLog(const QString& dataFolder);
PEOPLINK_EXPORT void splog_d(const QString& message);
// A line for whoever is finding a fault: written at debug level, which is off
// unless the environment variable ROSTELLA_DEBUG is set (to anything but 0).
PEOPLINK_EXPORT void splog_debug(const QString& message);
PEOPLINK_EXPORT bool debugOutputEnabled();

// Copies of values that may go into the log with their secrets masked.
PEOPLINK_EXPORT QJsonObject maskSecretsForLog(const QJsonObject& object);
PEOPLINK_EXPORT QString urlForLog(const QUrl& url);

#ifdef ROSTELLA_TEST_HOOKS
PEOPLINK_EXPORT void dropEngineLoggerForTesting();
#endif
