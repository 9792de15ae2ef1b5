import QtQuick 2.15

// The editor's e-mail card: up to three addresses, shown one by one.
RostPropertyEditBox {
    id: card
    objectName: "emailCard"

    // How many of the three fields are shown (at least the first).
    property int shownCount: 1
    readonly property var texts: [first.text, second.text, third.text]

    function setText(i, value) {
        if (i === 0)
            first.text = value
        else if (i === 1)
            second.text = value
        else if (i === 2)
            third.text = value
        shownCount = Math.max(shownCount, Math.min(3, i + 1))
    }

    iconSource: "qrc:/res/svg/email.svg"
    addText: "Add email"
    addButtonName: "addEmailButton"
    addOpensMenu: false
    showAddButton: shownCount < 3
    onAddClicked: {
        shownCount = Math.min(3, shownCount + 1)
        focusField(shownCount === 2 ? second : third)
    }

    LabelTextBox {
        id: first
        objectName: "emailField0"
        width: parent.width
        label: "Email address"
    }
    LabelTextBox {
        id: second
        objectName: "emailField1"
        visible: card.shownCount > 1
        width: parent.width
        label: "Email address"
    }
    LabelTextBox {
        id: third
        objectName: "emailField2"
        visible: card.shownCount > 2
        width: parent.width
        label: "Email address"
    }
}
