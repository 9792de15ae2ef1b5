import QtQuick 2.15
import com.vorlane.style 1.0

// Plain 80 x 30 text button.
Rectangle {
    id: button
    property string text: ""
    property font font: RostTextStyle.Body
    property color textColor: "#000000"
    property color borderColor: "transparent"
    property color backgroundColor: "#E4E8EC"
    property color pressedTextColor: "transparent"
    property color pressedBackgroundColor: "transparent"
    property color pressedBorderColor: "transparent"
    readonly property bool pressed: mouse.pressed
    signal clicked()

    width: 80
    height: 30
    radius: 4
    color: pressed && pressedBackgroundColor.a > 0 ? pressedBackgroundColor : backgroundColor
    border.width: 1
    border.color: pressed ? (pressedBorderColor.a > 0 ? pressedBorderColor : "#000000") : borderColor
    opacity: enabled ? 1 : 0.5

    Text {
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.pressed && button.pressedTextColor.a > 0 ? button.pressedTextColor : button.textColor
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
