#include "EngineRef.h"

#include "WCloudServer.h"

WCloudServer* EngineRef::get() const
{
    // The only place outside start-up where the program looks the engine up.
    return m_engine ? m_engine : WCloudServer::shareInstance(nullptr);
}

void uiLog(const QString& message, const EngineRef& engine)
{
    engine->spdlog_msg(QStringLiteral("qmlUI:") + message);
}
