import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "FluPlacement.js" as Placement
import FluentUI 1.0 as Kit

// Pop-up menu. `openBelow(item)` opens it under the item when it fits in the window,
// else above the item, else pushed up until it fits. Up and Down move through the
// items, Enter, Return and Space choose one, Escape closes it; opened from the
// keyboard, its first item has the focus. Once closed, the focus goes back to
// where it was. Screen readers read `title` as its name.
Menu {
    id: menu
    property font itemFont: FluTextStyle.body
    property int itemHeight: 36
    margins: 0
    padding: 4
    implicitWidth: 180
    font: itemFont

    onAboutToShow: Kit.FluFocus.popupOpening(menu, contentItem ? contentItem.parent : null)
    onOpened: if (Kit.FluFocus.keyboardNavigation) _focusFirstItem()
    onClosed: Kit.FluFocus.popupClosed(menu)

    Binding {
        target: menu.contentItem ? menu.contentItem.parent : null
        property: "Accessible.name"
        value: menu.title
    }

    function _focusFirstItem() {
        for (var i = 0; i < menu.count; ++i) {
            var item = menu.itemAt(i)
            if (item && item.visible && item.enabled && item.height > 0 && item.focusPolicy !== Qt.NoFocus) {
                menu.currentIndex = i
                item.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }

    delegate: FluMenuItem {}

    background: Rectangle {
        implicitWidth: 180
        color: FluTheme.controlBackgroundColor
        border.color: FluTheme.controlBorderColor
        radius: 6
    }

    // Position (in the anchor's coordinates) the menu takes when opened below `anchor`.
    function placementFor(anchor, menuHeight) {
        var win = anchor.Window.window
        var top = anchor.mapToItem(null, 0, 0)
        var winHeight = win ? win.height : 100000
        var winWidth = win ? win.width : 100000
        var sceneY = Placement.verticalPosition(top.y, anchor.height, menuHeight, winHeight)
        var sceneX = Placement.horizontalPosition(top.x, menu.width, winWidth)
        return Qt.point(sceneX - top.x, sceneY - top.y)
    }

    function openBelow(anchor) {
        menu.parent = anchor
        var h = menu.implicitHeight > 0 ? menu.implicitHeight : menu.height
        var p = placementFor(anchor, h)
        menu.x = p.x
        menu.y = p.y
        menu.open()
    }
}
