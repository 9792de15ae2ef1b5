import QtQuick 2.15
import QtQuick.Controls 2.15
import "FluKeys.js" as FluKeys

// Radio button with plain-text caption. Space, Enter and Return choose it.
RadioButton {
    id: control
    font: FluTextStyle.body
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Keys.onPressed: FluKeys.activate(control, event, true)
    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 9
        color: FluTheme.controlBackgroundColor
        border.color: control.checked ? FluTheme.primaryColor : "#8A8A8A"
        border.width: control.checked ? 5 : 1
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? FluTheme.textColor : FluTheme.disabledTextColor
        verticalAlignment: Text.AlignVCenter
    }
    FluFocusRing {
        target: control
        anchors.fill: control.indicator
        radius: width / 2 + 2
    }
}
