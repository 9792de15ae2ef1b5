#include "TLogger.h"

#include "PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cstdio>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>

namespace {

const char* const kLoggerName = "m_logger";

struct LoggerHolder
{
    QMutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    QString folder;
};

QString logFolderUnder(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/Log");
}

LoggerHolder& holder()
{
    static LoggerHolder instance;
    return instance;
}

void logAt(spdlog::level::level_enum level, const QString& message)
{
    auto logger = engineLogger();
    if (!logger || !logger->should_log(level))
        return;
    const QByteArray text = message.simplified().toUtf8();
    logger->log(spdlog::source_loc{"TLogger", 0, "splog_d"}, level,
                spdlog::string_view_t(text.constData(), static_cast<size_t>(text.size())));
}

QtMessageHandler g_previousHandler = nullptr;

void routeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg) {
        if (!debugOutputEnabled())
            return;
        splog_debug(message);
    } else {
        splog_d(QStringLiteral("warning: ") + message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool isSecretKey(const QString& key)
{
    static const QStringList keys = {"access_token", "refresh_token", "client_secret", "code",
                                     "id_token",     "accessToken",   "refreshToken",  "user_id",
                                     "password",     "authorization"};
    return keys.contains(key, Qt::CaseInsensitive);
}

QJsonValue maskValue(const QJsonValue& value)
{
    if (value.isObject())
        return maskSecretsForLog(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const auto& item : value.toArray())
            out.append(maskValue(item));
        return out;
    }
    return value;
}

} // namespace

std::shared_ptr<spdlog::logger> engineLogger()
{
    LoggerHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    return h.logger;
}

void setupDailyLog(const QString& dataFolder)
{
    const QString logFolder = logFolderUnder(dataFolder);
    if (!makePrivateFolder(logFolder))
        qDebug() << "Failed to create writable directory:" << logFolder;

    const QString baseName = QString("%1/log.log").arg(logFolder);
    try {
        // A second set-up in one process keeps the logger already registered.
        if (auto existing = spdlog::get(kLoggerName)) {
            LoggerHolder& h = holder();
            QMutexLocker lock(&h.mutex);
            h.logger = existing;
            return;
        }
        // The log names accounts and contacts: each day's file is its owner's
        // only, from before its first line (also one an earlier version left).
        spdlog::file_event_handlers privateFiles;
        privateFiles.before_open = [](const spdlog::filename_t& name) {
            createPrivateFile(QFile::decodeName(QByteArray::fromStdString(name)));
        };
        privateFiles.after_open = [](const spdlog::filename_t&, std::FILE* file) {
            ::fchmod(::fileno(file), S_IRUSR | S_IWUSR);
        };
        auto logger =
            spdlog::daily_logger_mt(kLoggerName, baseName.toStdString(), 0, 0, false, 0, privateFiles);
        // Lines end in CR LF on every platform.
        spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "[%H:%M:%S.%e]:%v", spdlog::pattern_time_type::local, std::string("\r\n")));
        logger->flush_on(spdlog::level::debug);
        logger->set_level(debugOutputEnabled() ? spdlog::level::debug : spdlog::level::info);
        LoggerHolder& h = holder();
        QMutexLocker lock(&h.mutex);
        h.logger = logger;
        h.folder = logFolder;
    } catch (const spdlog::spdlog_ex& ex) {
        qDebug() << "Log init failed: " << ex.what();
    }
}

QString engineLogFolder()
{
    {
        LoggerHolder& h = holder();
        QMutexLocker lock(&h.mutex);
        if (h.logger && !h.folder.isEmpty())
            return h.folder;
    }
    return logFolderUnder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

void splog_d(const QString& message)
{
    logAt(spdlog::level::info, message);
}

void splog_debug(const QString& message)
{
    logAt(spdlog::level::debug, QStringLiteral("debug: ") + message);
}

bool debugOutputEnabled()
{
    const QByteArray value = qgetenv("ROSTELLA_DEBUG").trimmed();
    return !value.isEmpty() && value != "0";
}

void installMessageRouting()
{
    QtMessageHandler previous = qInstallMessageHandler(routeMessage);
    if (previous != routeMessage)
        g_previousHandler = previous;
}

QJsonObject maskSecretsForLog(const QJsonObject& object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSecretKey(it.key()) && !it.value().isNull() && !(it.value().isString() && it.value().toString().isEmpty()))
            out.insert(it.key(), QStringLiteral("***"));
        else
            out.insert(it.key(), maskValue(it.value()));
    }
    return out;
}

QString urlForLog(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

#ifdef ROSTELLA_TEST_HOOKS
void dropEngineLoggerForTesting()
{
    LoggerHolder& h = holder();
    QMutexLocker lock(&h.mutex);
    if (h.logger)
        h.logger->flush();
    h.logger.reset();
    h.folder.clear();
    spdlog::drop(kLoggerName);
}
#endif
