import QtQuick 2.15
import QtQml 2.15
import QtQuick.Controls 2.15

// Thin progress bar; indeterminate shows a moving segment; `showText` adds the percentage.
ProgressBar {
    id: control
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Progress"
    property bool showText: false
    property color color: FluTheme.primaryColor
    implicitWidth: 200
    implicitHeight: showText ? 20 : 6
    from: 0
    to: 1
    background: Item {
        implicitWidth: 200
        implicitHeight: 6
        Rectangle {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: control.showText ? parent.width - 46 : parent.width
            height: 4
            radius: 2
            color: "#E0E0E0"
        }
    }
    contentItem: Item {
        implicitHeight: 6
        Item {
            id: track
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: control.showText ? parent.width - 46 : parent.width
            height: 4
            clip: true
            Rectangle {
                id: bar
                height: parent.height
                radius: 2
                color: control.color
                width: control.indeterminate ? track.width / 3 : track.width * control.visualPosition
                NumberAnimation on x {
                    running: control.indeterminate && control.visible
                    from: -track.width / 3; to: track.width; duration: 1400; loops: Animation.Infinite
                }
                Binding on x { when: !control.indeterminate; value: 0 }
            }
        }
        Text {
            objectName: "progressText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: control.showText && !control.indeterminate
            text: Math.round(control.visualPosition * 100) + "%"
            font: FluTextStyle.caption
            color: FluTheme.textColor
        }
    }
}
