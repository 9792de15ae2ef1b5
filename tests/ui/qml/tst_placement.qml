import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import FluentUI 1.0

TestCase {
    id: testCase
    name: "MenuPlacement"
    width: 400
    height: 400
    when: windowShown
    visible: true

    Item {
        id: anchorItem
        x: 20
        width: 80
        height: 30
    }

    Component {
        id: menuComponent
        FluMenu {
            id: menu
            property int rows: 3
            Repeater {
                model: menu.rows
                FluMenuItem { text: "Item " + index }
            }
        }
    }

    // Where the menu's top lands in the window for an anchor at anchorY.
    function test_menu_opens_below_above_or_inside_data() {
        return [
            { tag: "below when it fits", anchorY: 10, rows: 3, where: "below" },
            { tag: "above when below does not fit", anchorY: 350, rows: 3, where: "above" },
            { tag: "pushed inside when neither fits", anchorY: 150, rows: 9, where: "inside" },
            { tag: "taller than the window starts at the top", anchorY: 150, rows: 14, where: "top" }
        ]
    }

    function test_menu_opens_below_above_or_inside(data) {
        anchorItem.y = data.anchorY
        var menu = createTemporaryObject(menuComponent, testCase, { rows: data.rows })
        verify(menu)
        menu.openBelow(anchorItem)
        tryCompare(menu, "opened", true)
        var h = menu.height
        var anchorTop = anchorItem.mapToItem(null, 0, 0).y
        var top = anchorTop + menu.y
        if (data.where === "below") {
            compare(top, anchorTop + anchorItem.height)
        } else if (data.where === "above") {
            compare(top, anchorTop - h)
        } else if (data.where === "inside") {
            verify(anchorTop + anchorItem.height + h > testCase.height)
            verify(anchorTop - h < 0)
            compare(top, testCase.height - h)
        } else {
            compare(top, 0)
        }
        verify(top >= 0)
        menu.close()
    }

    Component {
        id: separatorMenu
        FluMenu {
            FluMenuItem { text: "User Guide" }
            FluMenuSeparator {}
            FluMenuItem { text: "About"; iconSource: "" }
        }
    }

    function test_menu_items_and_separators() {
        var menu = createTemporaryObject(separatorMenu, testCase)
        compare(menu.count, 3)
        compare(menu.itemAt(0).text, "User Guide")
        verify(menu.itemAt(1) instanceof MenuSeparator)
    }
}
