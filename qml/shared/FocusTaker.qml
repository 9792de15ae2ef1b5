import QtQuick 2.15

// Covers a panel part: a press takes the keyboard focus (closing the search box's
// suggestions) and then goes on to the controls underneath.
MouseArea {
    anchors.fill: parent
    z: 10000
    acceptedButtons: Qt.AllButtons
    propagateComposedEvents: true
    onPressed: {
        parent.forceActiveFocus()
        mouse.accepted = false
    }
}
