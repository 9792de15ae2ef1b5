#pragma once

class QQmlEngine;

// Our QML kit "FluentUI" 1.0: its files are compiled in under qrc:/qt/qml/FluentUI.
class FluentUI
{
public:
    static FluentUI* getInstance();

    // Makes the module importable from `engine` ("import FluentUI 1.0").
    void registerTypes(QQmlEngine* engine);

    static constexpr const char* uri = "FluentUI";
    static constexpr int major = 1;
    static constexpr int minor = 0;

private:
    FluentUI() = default;
};
