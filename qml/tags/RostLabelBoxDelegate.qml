import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// One label of the label list: picture and name, and rename and delete
// buttons while the row is current, under the mouse or has the focus.
Item {
    id: row
    property string text: ""
    property string groupId: ""
    property bool checked: false
    readonly property bool hovered: rowButton.hovered || renameButton.hovered || deleteButton.hovered
    readonly property bool focused: rowButton.activeFocus || renameButton.activeFocus || deleteButton.activeFocus
    readonly property bool showButtons: checked || hovered || focused
    signal pressed()
    signal renameClicked()
    signal deleteClicked()
    height: 40

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        radius: 10
        color: rowButton.pressed ? "#D1D8E3"
             : row.checked && row.hovered ? "#B4DCFC"
             : row.checked ? "#C2E7FF"
             : row.hovered ? "#E6EDFA"
             : "transparent"

        // The row shows the label's contacts; screen readers read its name and
        // whether it is the one shown.
        FluListRow {
            id: rowButton
            objectName: "labelRowArea"
            anchors.fill: parent
            text: row.text
            selected: row.checked
            radius: 10
            normalColor: "transparent"
            hoverColor: "transparent"
            pressColor: "transparent"
            selectedColor: "transparent"
            onClicked: row.pressed()
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
        }
        FluIcon {
            id: icon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            svg: "qrc:/res/svg/label.svg"
        }
        Text {
            objectName: "labelName"
            anchors.left: icon.right
            anchors.leftMargin: 10
            anchors.right: row.showButtons ? buttons.left : parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: RostTextStyle.Body
            color: "#1A1A1A"
        }
        // Hidden by opacity, not by visible: Tab and Shift+Tab reach them alike,
        // and they show once they have the focus (a click needs the mouse over
        // the row, which shows them too).
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            opacity: row.showButtons ? 1 : 0
            component RowButton: FluIconButton {
                width: 40
                height: 40
                padding: 0
                iconSize: 18
                display: AbstractButton.IconOnly
                hoverColor: "transparent"
                pressColor: "transparent"
                opacity: hovered ? 1 : 0.75
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: Qt.PointingHandCursor
                }
            }
            RowButton {
                id: renameButton
                objectName: "labelRenameButton"
                iconSource: "qrc:/res/svg/edit2.svg"
                text: "Rename tag"
                onClicked: row.renameClicked()
            }
            RowButton {
                id: deleteButton
                objectName: "labelDeleteButton"
                iconSource: "qrc:/res/svg/deleted.svg"
                text: "Delete tag"
                onClicked: row.deleteClicked()
            }
        }
    }
}
