import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import FluentUI 1.0

TestCase {
    id: testCase
    name: "InfoBar"
    width: 600
    height: 400
    when: windowShown
    visible: true

    Component {
        id: windowComponent
        FluWindow {
            width: 500
            height: 400
            visible: false
        }
    }

    SignalSpy { id: spy; signalName: "infoBarMessage" }

    function findAll(item, name, out) {
        if (!item)
            return out
        if (item.objectName === name)
            out.push(item)
        var kids = item.children
        for (var i = 0; i < kids.length; ++i)
            findAll(kids[i], name, out)
        return out
    }

    function test_message_kinds_data() {
        return [
            { tag: "success", fn: "showSuccess", kind: "success", text: "Saved.", detail: "" },
            { tag: "info", fn: "showInfo", kind: "info", text: "Note", detail: "more" },
            { tag: "warning", fn: "showWarning", kind: "warning", text: "Careful", detail: "" },
            { tag: "error with detail", fn: "showError", kind: "error", text: "Failed to update contact.", detail: "HTTP 500" },
            { tag: "markup stays text", fn: "showError", kind: "error",
              text: "<img src=\"http://127.0.0.1:1/x.png\">Bob", detail: "<b>bold</b> &amp;" }
        ]
    }

    function test_message_kinds(data) {
        var win = createTemporaryObject(windowComponent, null)
        verify(win)
        spy.target = win
        spy.clear()
        win[data.fn](data.text, data.detail)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], data.kind)
        compare(spy.signalArguments[0][1], data.text)
        compare(spy.signalArguments[0][2], data.detail)

        var texts = findAll(win.infoBar, "infoBarText", [])
        compare(texts.length, 1)
        compare(texts[0].text, data.text)
        compare(texts[0].textFormat, Text.PlainText)
        var details = findAll(win.infoBar, "infoBarDetail", [])
        compare(details.length, 1)
        compare(details[0].text, data.detail)
        compare(details[0].textFormat, Text.PlainText)
        compare(details[0].visible, data.detail.length > 0)
    }

    function test_position_follows_layout_y() {
        var win = createTemporaryObject(windowComponent, null)
        compare(win.infoBarLayoutY, win.height - 120)
        win.infoBarLayoutY = 30
        compare(win.infoBar.y, 30)
    }

    function test_messages_stack_and_expire() {
        var win = createTemporaryObject(windowComponent, null)
        win.showInfo("one", "", 100)
        win.showInfo("two", "", 100)
        compare(win.infoBar.count, 2)
        tryCompare(win.infoBar, "count", 0, 3000)
    }

    // A message with a negative duration stays past every timer and every
    // burst of others, until removeText takes it away.
    function test_kept_message_stays_until_removed() {
        var win = createTemporaryObject(windowComponent, null)
        win.infoBar.show("info", "kept", "", -1)
        for (var i = 1; i <= 4; ++i)
            win.showInfo("short " + i, "", 50)
        var texts = findAll(win.infoBar, "infoBarText", []).map(function (t) { return t.text })
        compare(texts, ["kept", "short 3", "short 4"])
        tryCompare(win.infoBar, "count", 1, 3000)
        compare(findAll(win.infoBar, "infoBarText", [])[0].text, "kept")
        win.infoBar.removeText("kept")
        compare(win.infoBar.count, 0)
    }

    // A message equal to one still shown stands once, the newest last; each
    // is still reported. Any difference (kind, detail) shows both.
    function test_same_message_shown_once_data() {
        return [
            { tag: "same message", first: ["info", "Signed in.", "", 0], texts: ["other", "Signed in."] },
            { tag: "other kind", first: ["error", "Signed in.", "", 0], texts: ["Signed in.", "other", "Signed in."] },
            { tag: "other detail", first: ["info", "Signed in.", "a", 0], texts: ["Signed in.", "other", "Signed in."] },
            { tag: "kept one stays kept", first: ["info", "Signed in.", "", -1], texts: ["other", "Signed in."], kept: true }
        ]
    }

    function test_same_message_shown_once(data) {
        var win = createTemporaryObject(windowComponent, null)
        spy.target = win
        spy.clear()
        win.infoBar.show(data.first[0], data.first[1], data.first[2], data.first[3])
        win.showInfo("other", "", 60000)
        win.showInfo("Signed in.", "", 100)
        compare(spy.count, 3)
        compare(findAll(win.infoBar, "infoBarText", []).map(function (t) { return t.text }), data.texts)
        // A burst pushes out every timed message, not a kept one.
        for (var i = 0; i < 3; ++i)
            win.showInfo("burst " + i, "", 60000)
        var first = findAll(win.infoBar, "infoBarText", [])[0].text
        compare(first, data.kept ? "Signed in." : "burst 0")
    }

    // A burst of messages: the newest few, the newest last, all inside the window.
    function test_burst_keeps_newest_inside_window() {
        var win = createTemporaryObject(windowComponent, null)
        win.visible = true
        for (var i = 1; i <= 6; ++i)
            win.showInfo("message " + i, i % 2 ? "" : "a detail line")
        compare(win.infoBar.count, 3)
        var texts = findAll(win.infoBar, "infoBarText", [])
        compare(texts.map(function (t) { return t.text }), ["message 4", "message 5", "message 6"])
        waitForRendering(win.contentItem)
        var last = texts[2].mapToItem(null, 0, texts[2].height)
        verify(last.y <= win.height - 12, "the newest message ends at " + last.y + " in a window " + win.height + " high")
        var first = texts[0].mapToItem(null, 0, 0)
        verify(first.y >= 0)
    }
}
