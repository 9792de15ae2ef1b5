import QtQuick 2.15
import QtQuick.Controls 2.15
import "FluKeys.js" as FluKeys

// Plain push button. Tab reaches it (a click does not take the focus); Space,
// Enter and Return press it. Screen readers read its text; `opensMenu` says a
// menu comes up below it.
Button {
    id: control
    property color normalColor: FluTheme.controlBackgroundColor
    property color hoverColor: FluTheme.hoverColor
    property color pressColor: FluTheme.pressColor
    property color textColor: FluTheme.textColor
    property color borderColor: FluTheme.controlBorderColor
    property int radius: 4
    property bool opensMenu: false
    implicitHeight: 32
    implicitWidth: Math.max(80, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: 12
    rightPadding: 12
    hoverEnabled: true
    font: FluTextStyle.body
    focusPolicy: Qt.TabFocus
    Accessible.role: opensMenu ? Accessible.ButtonMenu : Accessible.Button
    Accessible.name: text
    Keys.onPressed: FluKeys.activate(control, event)
    background: Rectangle {
        radius: control.radius
        color: !control.enabled ? FluTheme.hoverColor : control.pressed ? control.pressColor
             : control.hovered ? control.hoverColor : control.normalColor
        border.color: control.borderColor
        border.width: 1
    }
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? control.textColor : FluTheme.disabledTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    FluFocusRing {
        radius: control.radius + 2
    }
}
