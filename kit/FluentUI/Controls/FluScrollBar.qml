import QtQuick 2.15
import QtQuick.Controls 2.15

ScrollBar {
    id: control
    minimumSize: 0.05
    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: control.pressed ? "#8A8A8A" : "#B0B0B0"
        opacity: control.policy === ScrollBar.AlwaysOn || control.active ? 1 : 0
        Behavior on opacity { enabled: FluTheme.animationEnabled; NumberAnimation { duration: 200 } }
    }
}
