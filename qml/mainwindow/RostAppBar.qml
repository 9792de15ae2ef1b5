import QtQuick 2.15
import FluentUI 1.0

// The program's title bar: blue, with settings and menu buttons and the search row.
FluAppBar {
    id: appBar
    height: 48
    iconSize: 32
    isVorlane: true
    icon: "qrc:/res/svg/AppIcon.svg"
    backgroundColor: "#0F6CBC"
    textColor: "#ffffff"
    minimizeIcon: "qrc:/res/svg/minimize.svg"
    maximizeIcon: "qrc:/res/svg/maximize.svg"
    reMinimize: "qrc:/res/svg/re-minimize.svg"
    closeIcon: "qrc:/res/svg/close.svg"
    settingsIcon: "qrc:/res/svg/setting.svg"
    menuIcon: "qrc:/res/svg/menu.svg"
    autoSuggestBoxIcon: "qrc:/res/svg/search.svg"
}
