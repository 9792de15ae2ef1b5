import QtQuick 2.15
import com.vorlane.style 1.0

// A 50 px row with a caption on the left and a plus at the right.
Rectangle {
    id: button
    property string btnText: ""
    signal clicked()
    implicitHeight: 50
    height: implicitHeight
    color: mouse.containsMouse ? "#EEF3F8" : "transparent"

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: button.btnText
        textFormat: Text.PlainText
        font: RostTextStyle.Subtitle
        color: "#333333"
    }
    Image {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        sourceSize: Qt.size(44, 44)
        source: mouse.containsMouse ? "qrc:/res/add2-blue.png" : "qrc:/res/add2.png"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
