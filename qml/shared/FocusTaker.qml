import QtQuick 2.15

// Covers a panel part: a press takes the keyboard focus (closing the search box's
// suggestions) and then goes on to the controls underneath.
MouseArea {
    // Not a control: it only moves the focus and lets the press through.
    Accessible.ignored: true
    anchors.fill: parent
    z: 10000
    acceptedButtons: Qt.AllButtons
    propagateComposedEvents: true
    onPressed: {
        parent.forceActiveFocus()
        mouse.accepted = false
    }
}
