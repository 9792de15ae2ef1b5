import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0 as Kit

// Modal pop-up centred on the window, closed only by its own controls and by
// Escape. Escape emits escapePressed() and closes the pop-up while
// `escapeCloses` holds (a pop-up that must not close now, or that asks first,
// sets it false). When it opens, the first control inside has the focus unless
// the pop-up gave it to one itself; when it closes, the focus goes back to where
// it was. Screen readers read `title` as the dialog's name.
Popup {
    id: popup
    property int radius: 8
    property color backgroundColor: FluTheme.controlBackgroundColor
    property string title: ""
    property bool escapeCloses: true
    signal escapePressed()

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

    readonly property Item _popupItem: contentItem ? contentItem.parent : null

    onAboutToShow: Kit.FluFocus.popupOpening(popup, _popupItem)
    // After the pop-up's own handlers, which may have chosen a control.
    onOpened: Qt.callLater(function() { if (popup.opened) Kit.FluFocus.focusFirst(popup._popupItem) })
    onClosed: Kit.FluFocus.popupClosed(popup)

    // Only the topmost pop-up hears it.
    property Shortcut _escape: Shortcut {
        sequence: StandardKey.Cancel
        enabled: popup.opened
        onActivated: {
            popup.escapePressed()
            if (popup.escapeCloses)
                popup.close()
        }
    }

    Binding {
        target: popup._popupItem
        property: "Accessible.name"
        value: popup.title
    }
}
