import QtQuick 2.15
import QtQuick.Controls 2.15
import "FluKeys.js" as FluKeys

// A row of a list that does something when chosen (the screen gives its content).
// Tab reaches it, Space, Enter and Return choose it; in a list that calls
// FluKeys.moveFocus, Up and Down go to the rows above and below. Screen readers
// read its text as a list item (or as the role the screen gives it), selected
// while `selected`.
AbstractButton {
    id: row
    readonly property bool fluListRow: true
    property bool selected: false
    property color normalColor: "transparent"
    property color hoverColor: FluTheme.hoverColor
    property color pressColor: FluTheme.pressColor
    property color selectedColor: FluTheme.hoverColor
    property int radius: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    Accessible.role: Accessible.ListItem
    Accessible.name: text
    Accessible.selectable: true
    Accessible.selected: selected
    Keys.onPressed: FluKeys.activate(row, event)
    background: Rectangle {
        radius: row.radius
        color: row.pressed ? row.pressColor : row.selected || row.checked ? row.selectedColor
             : row.hovered ? row.hoverColor : row.normalColor
    }
    contentItem: Item {}
    FluFocusRing {
        spread: -1
        radius: row.radius
    }
}
