import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// A 50 px row with a caption on the left and a plus at the right. Screen readers
// read the caption, and `description` (what the plus does) when it is given.
FluListRow {
    id: button
    property string btnText: ""
    property string description: ""
    implicitHeight: 50
    height: implicitHeight
    text: btnText
    normalColor: "transparent"
    hoverColor: "#EEF3F8"
    pressColor: "#E1ECF8"
    Accessible.role: Accessible.Button
    Accessible.description: description

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: button.btnText
        textFormat: Text.PlainText
        font: RostTextStyle.Subtitle
        color: "#333333"
    }
    FluIcon {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        svg: button.hovered ? "qrc:/res/svg/add2-blue.svg" : "qrc:/res/svg/add2.svg"
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
