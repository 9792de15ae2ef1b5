import QtQuick 2.15
import QtQuick.Controls 2.15

// Radio button with plain-text caption.
RadioButton {
    id: control
    font: FluTextStyle.body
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
}
