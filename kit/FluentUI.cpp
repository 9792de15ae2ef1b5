#include "FluentUI.h"

#include <QQmlEngine>

static void initKitResources()
{
    // The kit is a static library: its resource bundle must be pulled in by hand.
    Q_INIT_RESOURCE(FluentUI);
}

FluentUI* FluentUI::getInstance()
{
    static FluentUI instance;
    return &instance;
}

void FluentUI::registerTypes(QQmlEngine* engine)
{
    initKitResources();
    if (engine)
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}
