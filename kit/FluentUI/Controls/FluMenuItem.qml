import QtQuick 2.15
import QtQuick.Controls 2.15

// Menu row: optional picture, plain text, optional picture at the right (a tick, say).
// An item that marks a choice (`tickable`) is read as ticked while `ticked`.
MenuItem {
    id: item
    property url iconSource: ""
    property url trailingIconSource: ""
    property int iconSize: 18
    property color textColor: FluTheme.textColor
    property bool tickable: false
    property bool ticked: false
    implicitHeight: 36
    implicitWidth: Math.max(160, row.implicitWidth + 24)
    hoverEnabled: true
    // Up and Down pass over the items that are hidden.
    focusPolicy: visible ? Qt.TabFocus : Qt.NoFocus
    font: menu ? menu.font : FluTextStyle.body
    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    Accessible.checkable: tickable
    Accessible.checked: tickable && ticked
    background: Rectangle {
        radius: 4
        color: item.highlighted || item.hovered ? FluTheme.hoverColor : "transparent"
        FluFocusRing {
            target: item
            spread: -1
        }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.left: parent.left
            anchors.leftMargin: 4
            // On whole pixels: a picture between them is smeared.
            y: Math.round((parent.height - height) / 2)
            spacing: 8
            FluIcon {
                y: Math.round((parent.height - height) / 2)
                visible: String(item.iconSource).length > 0
                svg: item.iconSource
                width: item.iconSize
                height: item.iconSize
                fillMode: Image.PreserveAspectFit
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                textFormat: Text.PlainText
                font: item.font
                color: item.enabled ? item.textColor : FluTheme.disabledTextColor
                elide: Text.ElideRight
            }
        }
        FluIcon {
            anchors.right: parent.right
            anchors.rightMargin: 4
            y: Math.round((parent.height - height) / 2)
            visible: String(item.trailingIconSource).length > 0
            svg: item.trailingIconSource
            width: item.iconSize
            height: item.iconSize
            fillMode: Image.PreserveAspectFit
        }
    }
}
