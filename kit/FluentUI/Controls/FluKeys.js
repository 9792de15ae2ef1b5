.pragma library

// Enter and Return do what Space does on a button-like control: a click, and
// for a checkable one the toggle first (a radio button is only ever turned on:
// `exclusive`). Returns whether the key was taken.
function activate(control, event, exclusive) {
    // Every other key goes on to the control (Space) and the window (Tab).
    event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    if (!event.accepted)
        return false
    if (event.isAutoRepeat || !control.enabled)
        return true
    if (control.checkable && !(exclusive && control.checked)) {
        control.toggle()
        control.toggled()
    }
    control.clicked()
    return true
}

// Up and Down in a list of FluListRow items: the focus goes to the row above
// or below the one that has it (rows in the order they are drawn, top to bottom).
// Returns whether it moved.
function moveFocus(list, forward) {
    var rows = []
    collectRows(list, rows)
    for (var i = 0; i < rows.length; ++i)
        rows[i].sceneY = rows[i].item.mapToItem(null, 0, 0).y
    rows.sort(function(a, b) { return a.sceneY - b.sceneY })
    var focused = -1
    for (i = 0; i < rows.length; ++i) {
        if (rows[i].item.activeFocus) {
            focused = i
            break
        }
    }
    var next = focused < 0 ? (forward ? 0 : rows.length - 1) : focused + (forward ? 1 : -1)
    if (next < 0 || next >= rows.length)
        return false
    rows[next].item.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    return true
}

function collectRows(item, out) {
    var kids = item.children
    for (var i = 0; i < kids.length; ++i) {
        var kid = kids[i]
        if (!kid.visible || !kid.enabled)
            continue
        if (kid.fluListRow === true && kid.activeFocusOnTab)
            out.push({ "item": kid, "sceneY": 0 })
        else
            collectRows(kid, out)
    }
}

// Tab and Shift+Tab in an item that would take them as text (a several-line
// box) go on to the next and previous control instead. For Keys.onPressed.
function tabOut(item, event) {
    var tab = event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab
    event.accepted = tab && !(event.modifiers & Qt.ControlModifier)
    if (!event.accepted)
        return false
    var forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
    var next = item.nextItemInFocusChain(forward)
    if (next && next !== item)
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    return true
}
