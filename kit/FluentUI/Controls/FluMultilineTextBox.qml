import QtQuick 2.15
import QtQuick.Controls 2.15

// Several-line text box.
TextArea {
    id: control
    implicitWidth: 240
    implicitHeight: 64
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    font: FluTextStyle.body
    color: FluTheme.textColor
    placeholderTextColor: FluTheme.secondaryTextColor
    selectionColor: FluTheme.primaryColor
    background: Rectangle {
        radius: 4
        color: FluTheme.controlBackgroundColor
        border.color: control.activeFocus ? FluTheme.primaryColor : FluTheme.controlBorderColor
    }
}
