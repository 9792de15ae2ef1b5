import QtQuick 2.15
import QtTest 1.15
import FluentUI 1.0

TestCase {
    id: testCase
    name: "AutoSuggestBox"
    width: 400
    height: 420
    when: windowShown
    visible: true

    ListModel { id: names }

    Component {
        id: boxComponent
        FluAutoSuggestBox {
            width: 200
            height: 30
            model: names
        }
    }

    SignalSpy { id: clickSpy; signalName: "itemClicked" }

    function fill(count, prefix) {
        names.clear()
        for (var i = 0; i < count; ++i)
            names.append({ displayName: (prefix === undefined ? "Contact " : prefix) + i })
    }

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children
        for (var i = 0; i < kids.length; ++i) {
            var r = find(kids[i], name)
            if (r)
                return r
        }
        return null
    }

    function test_rows_and_placement_data() {
        return [
            { tag: "empty list shows one row", count: 0, boxY: 10, rows: 1, where: "below" },
            { tag: "three rows", count: 3, boxY: 10, rows: 3, where: "below" },
            { tag: "at most eight rows", count: 20, boxY: 10, rows: 8, where: "below" },
            { tag: "above near the bottom", count: 3, boxY: 380, rows: 3, where: "above" },
            { tag: "against the bottom when neither fits", count: 20, boxY: 150, rows: 8, where: "bottom" }
        ]
    }

    function test_rows_and_placement(data) {
        fill(data.count)
        var box = createTemporaryObject(boxComponent, testCase, { y: data.boxY })
        verify(box)
        box.forceActiveFocus()
        tryCompare(box.popup, "opened", true)
        compare(box.popupRows, data.rows)
        compare(box.popup.height, data.rows * 38 + 2)
        var boxTop = box.mapToItem(null, 0, 0).y
        var top = boxTop + box.popup.y
        if (data.where === "below")
            compare(top, boxTop + box.height)
        else if (data.where === "above")
            compare(top, boxTop - box.popup.height)
        else
            compare(top, testCase.height - box.popup.height)
        compare(find(box.popup.contentItem, "suggestionEmpty").visible, data.count === 0)
    }

    function test_focus_loss_closes() {
        fill(3)
        var box = createTemporaryObject(boxComponent, testCase)
        box.forceActiveFocus()
        tryCompare(box.popup, "opened", true)
        testCase.forceActiveFocus()
        box.focus = false
        tryCompare(box.popup, "visible", false)
    }

    function test_pick_closes_fills_and_reports() {
        fill(3, "<b>Bob</b> ")
        var box = createTemporaryObject(boxComponent, testCase)
        clickSpy.target = box
        clickSpy.clear()
        box.forceActiveFocus()
        tryCompare(box.popup, "opened", true)
        var list = find(box.popup.contentItem, "suggestionList")
        verify(list)
        waitForRendering(list)
        var row = list.itemAtIndex(1)
        verify(row)
        var name = find(row, "suggestionName")
        compare(name.text, "<b>Bob</b> 1")
        compare(name.textFormat, Text.PlainText)
        mouseClick(row)
        compare(clickSpy.count, 1)
        compare(clickSpy.signalArguments[0][0], "<b>Bob</b> 1")
        compare(box.text, "<b>Bob</b> 1")
        tryCompare(box.popup, "visible", false)
        wait(50)
        compare(box.popup.visible, false)
    }

    function test_typing_reopens() {
        fill(2)
        var box = createTemporaryObject(boxComponent, testCase)
        box.forceActiveFocus()
        tryCompare(box.popup, "opened", true)
        box.popup.close()
        tryCompare(box.popup, "visible", false)
        keyClick(Qt.Key_A)
        tryCompare(box.popup, "visible", true)
    }
}
