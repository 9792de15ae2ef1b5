import QtQuick 2.15
import com.vorlane.style 1.0

// One label of the label list: picture and name, and rename and delete
// buttons while the row is current or under the mouse.
Item {
    id: row

    property string text: ""
    property string groupId: ""
    property bool checked: false
    readonly property bool hovered: rowMouse.containsMouse || renameMouse.containsMouse || deleteMouse.containsMouse
    readonly property bool showButtons: checked || hovered

    signal pressed()
    signal renameClicked()
    signal deleteClicked()

    height: 40

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        radius: 10
        color: rowMouse.pressed ? "#D1D8E3"
             : row.checked && row.hovered ? "#B4DCFC"
             : row.checked ? "#C2E7FF"
             : row.hovered ? "#E6EDFA"
             : "transparent"

        MouseArea {
            id: rowMouse
            objectName: "labelRowArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onReleased: if (containsMouse) row.pressed()
        }

        Image {
            id: icon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            sourceSize: Qt.size(44, 44)
            source: "qrc:/res/label.png"
        }
        Text {
            objectName: "labelName"
            anchors.left: icon.right
            anchors.leftMargin: 10
            anchors.right: buttons.visible ? buttons.left : parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: RostTextStyle.Body
            color: "#1A1A1A"
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.showButtons
            Item {
                objectName: "labelRenameButton"
                width: 40
                height: 40
                Image {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    sourceSize: Qt.size(36, 36)
                    source: "qrc:/res/edit2.png"
                    opacity: renameMouse.containsMouse ? 1 : 0.75
                }
                MouseArea {
                    id: renameMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.renameClicked()
                }
            }
            Item {
                objectName: "labelDeleteButton"
                width: 40
                height: 40
                Image {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    sourceSize: Qt.size(36, 36)
                    source: "qrc:/res/deleted.png"
                    opacity: deleteMouse.containsMouse ? 1 : 0.75
                }
                MouseArea {
                    id: deleteMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.deleteClicked()
                }
            }
        }
    }
}
