import QtQuick 2.15
import QtTest 1.15
import FluentUI 1.0

TestCase {
    id: testCase
    name: "ContentDialog"
    width: 600
    height: 500
    when: windowShown
    visible: true

    Component {
        id: dialogComponent
        FluContentDialog {
            title: "Create tag"
            message: "<b>not bold</b>"
            buttonFlags: FluContentDialog.NegativeButton | FluContentDialog.NeutralButton | FluContentDialog.PositiveButton
        }
    }

    SignalSpy { id: positiveSpy; signalName: "positiveClicked" }
    SignalSpy { id: negativeSpy; signalName: "negativeClicked" }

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

    function openDialog(props) {
        var d = createTemporaryObject(dialogComponent, testCase, props)
        verify(d)
        d.open()
        tryCompare(d, "opened", true)
        positiveSpy.target = d
        negativeSpy.target = d
        positiveSpy.clear()
        negativeSpy.clear()
        return d
    }

    function test_buttons_close_unless_asked_data() {
        return [
            { tag: "positive closes", stay: 0, button: "positiveButton", open: false },
            { tag: "positive stays open", stay: FluContentDialog.PositiveButton, button: "positiveButton", open: true },
            { tag: "negative still closes when positive stays", stay: FluContentDialog.PositiveButton, button: "negativeButton", open: false },
            { tag: "neutral stays open", stay: FluContentDialog.NeutralButton, button: "neutralButton", open: true }
        ]
    }

    function test_buttons_close_unless_asked(data) {
        var d = openDialog({ stayOpenButtons: data.stay })
        var b = find(d.contentItem, data.button)
        verify(b)
        mouseClick(b)
        if (data.button === "positiveButton")
            compare(positiveSpy.count, 1)
        if (data.open) {
            wait(50)
            verify(d.opened || d.visible)
        } else {
            tryCompare(d, "visible", false)
        }
    }

    function test_loading_disables_every_button() {
        var d = openDialog({ stayOpenButtons: FluContentDialog.PositiveButton })
        d.loading = true
        var names = ["negativeButton", "neutralButton", "positiveButton"]
        for (var i = 0; i < names.length; ++i) {
            var b = find(d.contentItem, names[i])
            verify(b, names[i])
            compare(b.enabled, false, names[i])
            mouseClick(b)
        }
        compare(positiveSpy.count, 0)
        compare(negativeSpy.count, 0)
        verify(d.visible)
        // Loading over: the buttons answer again, and a failure keeps the dialog for another try.
        d.loading = false
        var positive = find(d.contentItem, "positiveButton")
        compare(positive.enabled, true)
        mouseClick(positive)
        compare(positiveSpy.count, 1)
        verify(d.visible)
    }

    function test_texts_are_plain() {
        var d = openDialog({})
        var message = find(d.contentItem, "dialogMessage")
        compare(message.text, "<b>not bold</b>")
        compare(message.textFormat, Text.PlainText)
    }

    function test_only_flagged_buttons_show() {
        var d = openDialog({ buttonFlags: FluContentDialog.NegativeButton | FluContentDialog.PositiveButton })
        compare(find(d.contentItem, "neutralButton").visible, false)
        compare(find(d.contentItem, "negativeButton").visible, true)
        compare(find(d.contentItem, "positiveButton").visible, true)
    }

    Component {
        id: customContent
        Rectangle { objectName: "custom"; implicitHeight: 40; color: "red" }
    }

    function test_custom_content() {
        var d = openDialog({ contentDelegate: customContent })
        verify(d.contentLoader.item)
        compare(d.contentLoader.item.objectName, "custom")
    }

    // A wrapped message gives the dialog the height of its lines, not of one word a line.
    function test_height_follows_wrapped_message() {
        var d = openDialog({ "message": "A new version is available! \r\nVersion 2.1.0 is now available---you have 2.0.0. Would you like to download it now?", "dialogWidth": 460 })
        var message = find(d.contentItem, "dialogMessage")
        verify(message)
        tryVerify(function() { return message.lineCount <= 4 })
        var buttons = find(d.contentItem, "positiveButton")
        var bottom = buttons.mapToItem(d.contentItem, 0, buttons.height).y
        verify(d.height - bottom < 40, "space below the buttons: " + (d.height - bottom))
    }
}
