import QtQuick 2.15
import QtQuick.Controls 2.15
import "FluKeys.js" as FluKeys

// Several-line text box. Tab and Shift+Tab go on to the next and previous
// control, as everywhere else: no tab characters are typed.
TextArea {
    id: control
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.multiLine: true
    Accessible.editable: !readOnly
    Accessible.readOnly: readOnly
    Keys.onPressed: FluKeys.tabOut(control, event)
    implicitWidth: 240
    implicitHeight: 64
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    // Text that cannot be edited shows no cursor, whether or not it has the focus.
    cursorDelegate: readOnly ? noCursor : null
    Component { id: noCursor; Item {} }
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
