import QtQuick 2.15
import FluentUI 1.0

// The program's title bar: blue, with settings and menu buttons and the search row.
FluAppBar {
    id: appBar
    height: 48
    iconSize: 32
    isVorlane: true
    icon: "qrc:/res/AppIcon.ico"
    backgroundColor: "#0F6CBC"
    textColor: "#ffffff"
    minimizeIcon: "qrc:/res/minimize.png"
    maximizeIcon: "qrc:/res/maximize.png"
    reMinimize: "qrc:/res/re-minimize.png"
    closeIcon: "qrc:/res/close.png"
    settingsIcon: "qrc:/res/setting.png"
    menuIcon: "qrc:/res/menu.png"
    autoSuggestBoxIcon: "qrc:/res/search.png"
}
