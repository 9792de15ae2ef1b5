import QtQuick 2.15
import QtQuick.Controls 2.15
import "FluKeys.js" as FluKeys

// Tick box with plain-text caption. Space, Enter and Return tick or untick it.
CheckBox {
    id: control
    property color textColor: FluTheme.textColor
    font: FluTextStyle.body
    hoverEnabled: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Keys.onPressed: FluKeys.activate(control, event)
    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 3
        color: control.checked ? FluTheme.primaryColor : FluTheme.controlBackgroundColor
        border.color: control.checked ? FluTheme.primaryColor : "#8A8A8A"
        opacity: control.enabled ? 1 : 0.5
        Text {
            anchors.centerIn: parent
            visible: control.checked
            text: "\u2713"
            color: "#FFFFFF"
            font.pixelSize: 13
            font.bold: true
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? control.textColor : FluTheme.disabledTextColor
        verticalAlignment: Text.AlignVCenter
    }
    FluFocusRing {
        target: control
        anchors.fill: control.indicator
    }
}
