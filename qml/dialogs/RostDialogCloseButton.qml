import QtQuick 2.15

// The close cross at the top right of a dialog.
Item {
    id: cross
    signal clicked()
    width: 28
    height: 28

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: crossMouse.containsMouse ? "#E8E8E8" : "transparent"
    }
    Text {
        anchors.centerIn: parent
        text: "\u2715"
        font.pixelSize: 14
        color: cross.enabled ? "#616161" : "#BDBDBD"
    }
    MouseArea {
        id: crossMouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: cross.clicked()
    }
}
