#include "FluentUI.h"

#include "FluFocus.h"
#include "FluIconProvider.h"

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
    static const bool registered = [] {
        // One object for every engine, kept by the program.
        qmlRegisterSingletonType<FluFocus>(uri, major, minor, "FluFocus", [](QQmlEngine* qml, QJSEngine*) -> QObject* {
            FluFocus* focus = FluFocus::instance();
            qml->setObjectOwnership(focus, QQmlEngine::CppOwnership);
            return focus;
        });
        return true;
    }();
    Q_UNUSED(registered)
    if (engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // FluIcon's bitmaps; the engine owns the provider.
        if (!engine->imageProvider(QLatin1String(FluIconProvider::name)))
            engine->addImageProvider(QLatin1String(FluIconProvider::name), new FluIconProvider);
    }
}
