import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// A tag chip, optionally with a remove button.
Rectangle {
    id: chip
    property string text: ""
    property bool showDelBtn: false
    signal deleteClicked()
    height: 20
    width: label.implicitWidth + 12 + (showDelBtn ? 18 : 0)
    radius: 4
    color: "#FCE9EA"
    border.color: "#F1919A"

    Text {
        id: label
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        text: chip.text
        textFormat: Text.PlainText
        font: RostTextStyle.Caption
        color: "#333333"
    }
    FluIconButton {
        objectName: "tagDeleteButton"
        visible: chip.showDelBtn
        anchors.right: parent.right
        anchors.rightMargin: 3
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        padding: 0
        radius: 2
        iconSize: 14
        iconSource: "qrc:/res/svg/close-red.svg"
        text: "Remove " + chip.text
        display: AbstractButton.IconOnly
        hoverColor: "transparent"
        pressColor: "transparent"
        onClicked: chip.deleteClicked()
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }
}
