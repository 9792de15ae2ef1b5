import QtQuick 2.15
import QtQuick.Window 2.15

// The control inside `flickable` (a Flickable or a ListView) that takes the
// keyboard focus is scrolled into view. Put it anywhere in the same window.
Item {
    id: keeper
    property Flickable flickable: null
    property int margin: 8
    visible: false

    Connections {
        target: keeper.Window.window
        function onActiveFocusItemChanged() {
            var f = keeper.flickable
            var item = keeper.Window.window ? keeper.Window.window.activeFocusItem : null
            if (!f || !item)
                return
            var p = item
            while (p && p !== f.contentItem)
                p = p.parent
            if (!p)
                return
            var r = item.mapToItem(f.contentItem, 0, 0, item.width, item.height)
            var top = f.originY
            var bottom = Math.max(top, f.originY + f.contentHeight - f.height)
            var y = f.contentY
            if (r.y + r.height + keeper.margin > y + f.height)
                y = r.y + r.height + keeper.margin - f.height
            if (r.y - keeper.margin < y)
                y = r.y - keeper.margin
            f.contentY = Math.max(top, Math.min(bottom, y))
        }
    }
}
