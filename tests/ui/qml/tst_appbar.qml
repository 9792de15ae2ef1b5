import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import FluentUI 1.0

TestCase {
    id: testCase
    name: "AppBar"
    width: 700
    height: 300
    when: windowShown
    visible: true

    Component {
        id: barComponent
        FluAppBar {
            width: 700
            height: 45
            title: "Vorlane Rostella"
            backgroundColor: "#0F6CBC"
        }
    }

    SignalSpy { id: settingsSpy; signalName: "settingsClicked" }
    SignalSpy { id: menuSpy; signalName: "menuClicked" }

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

    function test_program_buttons_data() {
        return [
            { tag: "kit bar", vorlane: false, shown: ["minimizeButton", "maximizeButton", "closeButton"] },
            { tag: "program bar", vorlane: true,
              shown: ["settingsButton", "menuButton", "minimizeButton", "maximizeButton", "closeButton"] }
        ]
    }

    function test_program_buttons(data) {
        var bar = createTemporaryObject(barComponent, testCase, { isVorlane: data.vorlane })
        var all = ["settingsButton", "menuButton", "darkButton", "stayTopButton", "minimizeButton", "maximizeButton", "closeButton"]
        var lastX = -1
        for (var i = 0; i < all.length; ++i) {
            var b = find(bar, all[i])
            verify(b, all[i])
            var shouldShow = data.shown.indexOf(all[i]) >= 0
            compare(b.visible, shouldShow, all[i])
            if (shouldShow) {
                // Square, as high as the bar, in this order from left to right.
                compare(b.width, bar.height)
                compare(b.height, bar.height)
                verify(b.x > lastX, all[i])
                lastX = b.x
            }
        }
        // The last button ends at the bar's right edge.
        var close = find(bar, "closeButton")
        compare(close.mapToItem(bar, 0, 0).x + close.width, bar.width)
    }

    function test_program_button_signals() {
        var bar = createTemporaryObject(barComponent, testCase, { isVorlane: true })
        settingsSpy.target = bar
        menuSpy.target = bar
        settingsSpy.clear()
        menuSpy.clear()
        mouseClick(find(bar, "settingsButton"))
        mouseClick(find(bar, "menuButton"))
        compare(settingsSpy.count, 1)
        compare(menuSpy.count, 1)
    }

    Component {
        id: searchDelegate
        Rectangle { objectName: "searchBoxProbe"; width: 200; height: 30 }
    }

    function test_search_row_margin() {
        var bar = createTemporaryObject(barComponent, testCase, { searchBoxDelegate: searchDelegate, searchBoxLeftMargin: 250 })
        var row = bar.layoutSearchBox
        verify(row)
        compare(row.x, 250)
        compare(row.width, 200)
        // Vertically centred in the bar.
        fuzzyCompare(row.y + row.height / 2, bar.height / 2, 1)
        bar.searchBoxLeftMargin = 300
        compare(row.x, 300)
    }

    function test_title_is_plain_text() {
        var bar = createTemporaryObject(barComponent, testCase, { title: "<b>x</b>" })
        var t = find(bar, "appBarTitle")
        compare(t.text, "<b>x</b>")
        compare(t.textFormat, Text.PlainText)
        bar.title = ""
        compare(t.visible, false)
    }
}
