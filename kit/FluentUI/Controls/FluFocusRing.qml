import QtQuick 2.15
import FluentUI 1.0 as Kit

// The ring around the control that has the keyboard focus, shown while the user
// moves through the window with the keys. Put it inside the control (or its
// background); `target` is the item whose focus it shows.
Rectangle {
    id: ring
    property Item target: parent
    // How far the ring stands outside the target (negative: inside it).
    property int spread: 2
    radius: 4
    anchors.fill: parent
    anchors.margins: -spread
    visible: target !== null && target.activeFocus && Kit.FluFocus.keyboardNavigation
    color: "transparent"
    border.width: 2
    border.color: FluTheme.focusColor
    z: 100
}
