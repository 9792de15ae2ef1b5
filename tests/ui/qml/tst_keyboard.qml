import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import FluentUI 1.0

// The kit from the keyboard: what activates a control, what Escape closes, and
// where the focus goes when pop-ups open and close.
TestCase {
    id: testCase
    name: "Keyboard"
    width: 600
    height: 500
    when: windowShown
    visible: true

    function focused() {
        return testCase.Window.window.activeFocusItem
    }

    // ---- activation -----------------------------------------------------------
    Component { id: button; FluButton { text: "Save" } }
    Component { id: iconButton; FluIconButton { text: "Settings"; display: AbstractButton.IconOnly; glyph: "*" } }
    Component { id: checkBox; FluCheckBox { text: "Nickname" } }
    Component { id: radio; FluRadioButton { text: "Before last name" } }
    Component { id: listRow; FluListRow { text: "Family"; width: 200; height: 30 } }
    Component { id: toggle; FluToggleButton { text: "Bold" } }

    SignalSpy { id: clicks; signalName: "clicked" }

    function test_keys_activate_data() {
        var rows = []
        var controls = [
            { name: "button", c: button, checkable: false },
            { name: "icon button", c: iconButton, checkable: false },
            { name: "list row", c: listRow, checkable: false },
            { name: "check box", c: checkBox, checkable: true },
            { name: "toggle button", c: toggle, checkable: true }
        ]
        var keys = [{ name: "Space", key: Qt.Key_Space }, { name: "Return", key: Qt.Key_Return },
                    { name: "Enter", key: Qt.Key_Enter }]
        for (var i = 0; i < controls.length; ++i)
            for (var k = 0; k < keys.length; ++k)
                rows.push({ tag: controls[i].name + " " + keys[k].name, component: controls[i].c,
                            checkable: controls[i].checkable, key: keys[k].key })
        return rows
    }

    function test_keys_activate(data) {
        var control = createTemporaryObject(data.component, testCase)
        clicks.target = control
        clicks.clear()
        control.forceActiveFocus(Qt.TabFocusReason)
        keyClick(data.key)
        compare(clicks.count, 1)
        if (data.checkable) {
            compare(control.checked, true)
            keyClick(data.key)
            compare(control.checked, false)
        }
    }

    function test_disabled_control_ignores_enter() {
        var control = createTemporaryObject(button, testCase)
        clicks.target = control
        clicks.clear()
        control.forceActiveFocus()
        control.enabled = false
        keyClick(Qt.Key_Return)
        compare(clicks.count, 0)
    }

    // Enter on a chosen radio button keeps it chosen, as Space does.
    function test_radio_enter_only_turns_on() {
        var control = createTemporaryObject(radio, testCase)
        control.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(control.checked, true)
        keyClick(Qt.Key_Return)
        compare(control.checked, true)
    }

    // ---- the focus ring ---------------------------------------------------------
    function ringOf(control) {
        for (var i = 0; i < control.children.length; ++i)
            if (control.children[i].border !== undefined && control.children[i].target === control)
                return control.children[i]
        return null
    }

    function test_ring_shows_for_keys_not_for_mouse() {
        var control = createTemporaryObject(button, testCase)
        var ring = ringOf(control)
        verify(ring)
        control.forceActiveFocus()
        keyClick(Qt.Key_A)
        verify(ring.visible)
        mouseClick(control)
        control.forceActiveFocus()
        verify(!ring.visible)
    }

    // ---- pop-ups ------------------------------------------------------------------
    Component {
        id: popupComponent
        FluPopup {
            width: 300
            height: 200
            title: "Change photo"
            property alias first: firstButton
            contentItem: Column {
                FluTextBox { objectName: "box"; placeholderText: "Name" }
                FluButton { id: firstButton; text: "Apply" }
                FluMultilineTextBox { objectName: "note"; placeholderText: "Note" }
                FluButton { objectName: "last"; text: "Cancel" }
            }
        }
    }
    Component {
        id: dialogComponent
        FluContentDialog {
            title: "Delete contact?"
            message: "Really?"
            negativeText: "Cancel"
            positiveText: "Delete"
        }
    }
    Component {
        id: opener
        Column {
            property alias button: openButton
            property alias menu: menu
            FluButton { id: openButton; text: "Manage contacts" }
            FluMenu {
                id: menu
                FluMenuItem { objectName: "first"; text: "Import contacts" }
                FluMenuItem { objectName: "hidden"; text: "Hidden"; visible: false; height: 0 }
                FluMenuItem { objectName: "export"; text: "Export contacts" }
            }
        }
    }
    SignalSpy { id: escapes; signalName: "escapePressed" }
    SignalSpy { id: negatives; signalName: "negativeClicked" }

    function openPopup(component, props) {
        var p = createTemporaryObject(component, testCase, props === undefined ? {} : props)
        p.open()
        tryCompare(p, "opened", true)
        return p
    }

    function test_escape_closes_unless_refused_data() {
        return [
            { tag: "closes", closes: true },
            { tag: "refused: only the signal", closes: false }
        ]
    }

    function test_escape_closes_unless_refused(data) {
        var p = openPopup(popupComponent, { escapeCloses: data.closes })
        escapes.target = p
        escapes.clear()
        keyClick(Qt.Key_Escape)
        compare(escapes.count, 1)
        if (data.closes)
            tryCompare(p, "visible", false)
        else
            verify(p.visible)
    }

    function test_escape_is_the_negative_button_data() {
        return [
            { tag: "negative button", loading: false, closed: true, negatives: 1 },
            { tag: "nothing while loading", loading: true, closed: false, negatives: 0 }
        ]
    }

    function test_escape_is_the_negative_button(data) {
        var d = openPopup(dialogComponent)
        d.loading = data.loading
        negatives.target = d
        negatives.clear()
        keyClick(Qt.Key_Escape)
        compare(negatives.count, data.negatives)
        if (data.closed)
            tryCompare(d, "visible", false)
        else
            verify(d.visible)
    }

    function test_escape_reaches_only_the_topmost() {
        var outer = openPopup(popupComponent)
        var inner = openPopup(dialogComponent)
        keyClick(Qt.Key_Escape)
        tryCompare(inner, "visible", false)
        verify(outer.visible)
        keyClick(Qt.Key_Escape)
        tryCompare(outer, "visible", false)
    }

    function test_first_control_has_the_focus_and_tab_stays_inside() {
        var p = openPopup(popupComponent)
        tryVerify(function() { return focused() && focused().objectName === "box" })
        var seen = []
        for (var i = 0; i < 5; ++i) {
            keyClick(Qt.Key_Tab)
            seen.push(focused().objectName || focused().text)
        }
        // The note box lets Tab through: no tab character is typed.
        compare(seen, ["Apply", "note", "last", "box", "Apply"])
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        compare(focused().text, "Apply")
    }

    function test_focus_returns_to_the_opener() {
        var o = createTemporaryObject(opener, testCase)
        o.button.forceActiveFocus()
        var p = openPopup(popupComponent)
        tryVerify(function() { return focused() !== o.button })
        keyClick(Qt.Key_Escape)
        tryCompare(p, "visible", false)
        tryCompare(o.button, "activeFocus", true)
    }

    // A menu item that opens a dialog: once both are gone the focus is back on
    // the button that opened the menu.
    function test_focus_returns_through_a_closed_menu() {
        var o = createTemporaryObject(opener, testCase)
        var dialog = createTemporaryObject(dialogComponent, testCase)
        o.menu.itemAt(2).triggered.connect(function() { dialog.open() })
        o.button.forceActiveFocus()
        keyClick(Qt.Key_A)   // the user is on the keyboard
        o.menu.openBelow(o.button)
        tryCompare(o.menu, "opened", true)
        // Opened from the keyboard: the first item has the focus; Down skips the hidden one.
        tryCompare(focused(), "objectName", "first")
        keyClick(Qt.Key_Down)
        compare(focused().objectName, "export")
        keyClick(Qt.Key_Return)
        tryCompare(dialog, "opened", true)
        tryCompare(o.menu, "visible", false)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        tryCompare(o.button, "activeFocus", true)
    }

    // ---- tab bar -------------------------------------------------------------------
    Component {
        id: tabs
        FluTabControl {
            width: 400
            height: 300
            FluTabPage { title: "General"; contentDelegate: Component { FluButton { text: "inside" } } }
            FluTabPage { title: "Conflicts" }
            FluTabPage { title: "Account" }
        }
    }

    function test_arrows_move_between_tabs() {
        var t = createTemporaryObject(tabs, testCase)
        var header = null
        for (var i = 0; i < t.children.length; ++i)
            if (t.children[i].objectName === "tabHeader")
                header = t.children[i]
        header.itemAtIndex(0).forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Right)
        compare(t.currentIndex, 1)
        compare(focused().text, "Conflicts")
        keyClick(Qt.Key_End)
        compare(t.currentIndex, 2)
        keyClick(Qt.Key_Right)
        compare(t.currentIndex, 2)
        keyClick(Qt.Key_Home)
        compare(t.currentIndex, 0)
        // One stop for the tabs: Tab goes on into the page.
        keyClick(Qt.Key_Tab)
        compare(focused().text, "inside")
    }

    // ---- list rows -------------------------------------------------------------------
    Component {
        id: rowList
        Column {
            id: column
            Keys.onPressed: {
                event.accepted = (event.key === Qt.Key_Down || event.key === Qt.Key_Up)
                                 && FluKeys.moveFocus(column, event.key === Qt.Key_Down)
            }
            FluListRow { objectName: "a"; text: "a"; width: 100; height: 20 }
            FluButton { text: "not a row" }
            FluListRow { objectName: "b"; text: "b"; width: 100; height: 20 }
            FluListRow { objectName: "c"; text: "c"; width: 100; height: 20; visible: false }
            FluListRow { objectName: "d"; text: "d"; width: 100; height: 20 }
        }
    }

    // Up and Down go from row to row, over what is not a row and what is hidden,
    // and stop at either end.
    function test_arrows_move_between_rows() {
        var list = createTemporaryObject(rowList, testCase)
        list.children[0].forceActiveFocus()
        var seen = []
        var keys = [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Up, Qt.Key_Up, Qt.Key_Up]
        for (var i = 0; i < keys.length; ++i) {
            keyClick(keys[i])
            seen.push(focused().objectName)
        }
        compare(seen, ["b", "d", "d", "b", "a", "a"])
    }

    // ---- suggestions -----------------------------------------------------------------
    ListModel { id: names }
    Component { id: suggestBox; FluAutoSuggestBox { width: 200; height: 30; model: names } }
    SignalSpy { id: picks; signalName: "itemClicked" }
    SignalSpy { id: accepts; signalName: "accepted" }

    function test_suggestions_from_the_keyboard_data() {
        return [
            { tag: "Enter without a mark is the box's own", downs: 0, picked: "", accepted: 1 },
            { tag: "Down marks the first", downs: 1, picked: "Ada", accepted: 0 },
            { tag: "past the end stays on the last", downs: 5, picked: "Cleo", accepted: 0 }
        ]
    }

    function test_suggestions_from_the_keyboard(data) {
        names.clear()
        names.append({ displayName: "Ada" })
        names.append({ displayName: "Ben" })
        names.append({ displayName: "Cleo" })
        var box = createTemporaryObject(suggestBox, testCase)
        picks.target = box
        accepts.target = box
        picks.clear()
        accepts.clear()
        box.forceActiveFocus()
        tryCompare(box.popup, "opened", true)
        for (var i = 0; i < data.downs; ++i)
            keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(picks.count, data.picked.length > 0 ? 1 : 0)
        if (data.picked.length > 0) {
            compare(picks.signalArguments[0][0], data.picked)
            compare(box.text, data.picked)
        }
        compare(accepts.count, data.accepted)
    }
}
