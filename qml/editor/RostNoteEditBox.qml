import QtQuick 2.15

// The editor's note card.
RostPropertyEditBox {
    id: card
    objectName: "noteCard"

    property alias note: noteBox.text

    iconSource: "qrc:/res/svg/notes.svg"

    LabelTextBox {
        id: noteBox
        objectName: "noteField"
        width: parent.width
        label: "Note"
        multiLine: true
    }
}
