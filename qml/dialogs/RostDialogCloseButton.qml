import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0

// The close cross at the top right of a dialog.
FluIconButton {
    id: cross
    width: 28
    height: 28
    padding: 0
    radius: 4
    glyph: "\u2715"
    iconSize: 14
    text: "Close"
    display: AbstractButton.IconOnly
    textColor: enabled ? "#616161" : "#BDBDBD"
    hoverColor: "#E8E8E8"
    pressColor: "#DADADA"
}
