import QtQuick 2.15
import QtTest 1.15
import FluentUI 1.0

TestCase {
    id: testCase
    name: "Controls"
    width: 500
    height: 400
    when: windowShown
    visible: true

    Component { id: loadingButton; FluLoadingButton { text: "Save" } }
    SignalSpy { id: clicked; signalName: "clicked" }

    function test_loading_button_takes_no_clicks_and_restores_enabled_data() {
        return [
            { tag: "enabled caller", callerEnabled: true },
            { tag: "disabled caller", callerEnabled: false }
        ]
    }

    function test_loading_button_takes_no_clicks_and_restores_enabled(data) {
        var b = createTemporaryObject(loadingButton, testCase, { enabled: data.callerEnabled })
        clicked.target = b
        clicked.clear()
        b.loading = true
        compare(b.enabled, false)
        mouseClick(b)
        compare(clicked.count, 0)
        b.loading = false
        compare(b.enabled, data.callerEnabled)
        mouseClick(b)
        compare(clicked.count, data.callerEnabled ? 1 : 0)
    }

    Component {
        id: tabs
        FluTabControl {
            width: 400
            height: 300
            FluTabPage { title: "General"; contentDelegate: Component { Item { objectName: "general" } } }
            FluTabPage { title: "Conflicts"; contentDelegate: Component { Item { objectName: "conflicts" } } }
        }
    }

    function test_tab_control_shows_current_page_only() {
        var t = createTemporaryObject(tabs, testCase)
        compare(t.pages.length, 2)
        compare(t.pages[0].visible, true)
        compare(t.pages[1].visible, false)
        verify(t.pages[0].contentItem)
        compare(t.pages[1].contentItem, null)
        t.currentIndex = 1
        compare(t.pages[0].visible, false)
        compare(t.pages[1].visible, true)
        compare(t.pages[1].contentItem.objectName, "conflicts")
    }

    Component { id: bar; FluProgressBar { width: 300; showText: true } }

    function test_progress_bar_percentage() {
        var p = createTemporaryObject(bar, testCase, { indeterminate: false, value: 0.25 })
        var label = null
        var stack = [p]
        while (stack.length) {
            var it = stack.pop()
            if (it.objectName === "progressText") { label = it; break }
            for (var i = 0; i < it.children.length; ++i) stack.push(it.children[i])
        }
        verify(label)
        compare(label.text, "25%")
    }
}
