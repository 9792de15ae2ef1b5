import QtQuick 2.15
import QtQuick.Controls 2.15

// Modal pop-up centred on the window, closed only by its own controls.
Popup {
    id: popup
    property int radius: 8
    property color backgroundColor: FluTheme.controlBackgroundColor
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    background: Rectangle {
        radius: popup.radius
        color: popup.backgroundColor
        border.color: FluTheme.controlBorderColor
    }
}
