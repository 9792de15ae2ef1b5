import QtQuick 2.15
import QtQuick.Controls 2.15

// One-line text box; `cleanEnabled` shows a button that empties it.
TextField {
    id: control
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
    Text {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: control.cleanEnabled && control.text.length > 0 && !control.readOnly
        text: "\u2715"
        color: FluTheme.secondaryTextColor
        font.pixelSize: 11
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.ArrowCursor
            onClicked: { control.clear(); control.textEdited() }
        }
    }
}
