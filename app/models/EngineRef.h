#pragma once

#include <QString>

class WCloudServer;

// The engine a model works through: the one it was given, or else the
// program's shared engine, looked up when first used (a model made before the
// engine, as in a test, does not make it).
class EngineRef
{
public:
    // Implicit: a model's constructor takes a WCloudServer* or nothing.
    EngineRef(WCloudServer* engine = nullptr) : m_engine(engine) {}

    WCloudServer* get() const;
    WCloudServer* operator->() const { return get(); }

private:
    WCloudServer* m_engine;
};

// Writes one line into the engine's log, marked as coming from the program.
void uiLog(const QString& message, const EngineRef& engine = {});
