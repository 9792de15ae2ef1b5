import QtQuick 2.15
import QtQuick.Controls 2.15

// Drop-down list. Screen readers read `Accessible.name` (the screen's caption
// for it) and the chosen entry.
ComboBox {
    id: control
    implicitHeight: 32
    implicitWidth: 200
    font: FluTextStyle.body
    Accessible.role: Accessible.ComboBox
    Accessible.name: displayText
    Accessible.description: displayText
    background: Rectangle {
        radius: 4
        color: control.hovered ? FluTheme.hoverColor : FluTheme.controlBackgroundColor
        border.color: control.activeFocus ? FluTheme.primaryColor : FluTheme.controlBorderColor
    }
    contentItem: Text {
        leftPadding: 10
        rightPadding: control.indicator.width + 6
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? FluTheme.textColor : FluTheme.disabledTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
