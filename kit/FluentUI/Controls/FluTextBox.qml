import QtQuick 2.15
import QtQuick.Controls 2.15

// One-line text box; `cleanEnabled` shows a button that empties it. Screen readers
// read `Accessible.name` (the placeholder unless the screen names the box).
TextField {
    id: control
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.editable: !readOnly
    Accessible.readOnly: readOnly
    property bool cleanEnabled: true
    property color normalBorderColor: FluTheme.controlBorderColor
    property color focusBorderColor: FluTheme.primaryColor
    property int radius: 4
    property int focusBorderWidth: 1
    implicitWidth: 240
    implicitHeight: 32
    leftPadding: 8
    rightPadding: cleanEnabled && text.length > 0 ? 28 : 8
    selectByMouse: true
    // Text that cannot be edited shows no cursor, whether or not it has the focus.
    cursorDelegate: readOnly ? noCursor : null
    Component { id: noCursor; Item {} }
    font: FluTextStyle.body
    color: FluTheme.textColor
    placeholderTextColor: FluTheme.secondaryTextColor
    selectionColor: FluTheme.primaryColor
    verticalAlignment: TextInput.AlignVCenter
    background: Rectangle {
        radius: control.radius
        color: FluTheme.controlBackgroundColor
        border.width: control.activeFocus ? control.focusBorderWidth : 1
        border.color: control.activeFocus ? control.focusBorderColor : control.normalBorderColor
    }
    // Out of the Tab order: Ctrl+A and Delete do the same from the keyboard.
    AbstractButton {
        objectName: "clearButton"
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        visible: control.cleanEnabled && control.text.length > 0 && !control.readOnly
        focusPolicy: Qt.NoFocus
        text: "Clear"
        Accessible.role: Accessible.Button
        Accessible.name: text
        background: null
        contentItem: Text {
            text: "\u2715"
            color: FluTheme.secondaryTextColor
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: { control.clear(); control.textEdited() }
    }
}
