import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// The editor's phone card: the mobile number and up to four added numbers
// (home, business, assistant, other). A contact opened for editing may bring
// more; each is shown, so none is dropped by a save.
RostPropertyEditBox {
    id: card
    objectName: "phoneCard"

    readonly property int limit: 4
    property alias mobileText: mobileBox.text
    // Type and list position of the stored number the mobile field shows (-1: none).
    property string mobileType: "mobile"
    property int mobileOrigin: -1
    // The kinds added so far ("home", "business", "assistant", "other", "extra").
    property var kinds: []
    readonly property alias addedFields: addedModel
    readonly property var kindLabels: ({ "home": "Home phone", "business": "Business phone",
                                         "assistant": "Assistant phone", "other": "Other phone",
                                         "extra": "Other phone" })

    // kind: one of kindLabels' keys; type: what is sent; origin: position of the
    // stored number shown (-1 for a new field). force passes the limit (filling).
    function addInput(kind, type, text, origin, force) {
        if (!force && addedModel.count >= limit)
            return -1
        addedModel.append({ "label": kindLabels[kind], "kind": kind, "type": type,
                            "text": text === undefined ? "" : text,
                            "origin": origin === undefined ? -1 : origin })
        kinds = kinds.concat([kind])
        return addedModel.count - 1
    }

    function hasKind(kind) {
        return kinds.indexOf(kind) >= 0
    }

    iconSource: "qrc:/res/svg/phone.svg"
    addText: "Add phone"
    addButtonName: "addPhoneButton"
    showAddButton: addedModel.count < limit
                   && !(hasKind("home") && hasKind("business") && hasKind("assistant") && hasKind("other"))
    onAddClicked: addMenu.openBelow(addButton)

    ListModel {
        id: addedModel
    }

    LabelTextBox {
        id: mobileBox
        objectName: "mobilePhoneField"
        width: parent.width
        label: "Mobile phone number"
    }
    Repeater {
        id: addedFieldsView
        model: addedModel
        delegate: LabelTextBox {
            objectName: "phoneField" + index
            width: parent ? parent.width : 0
            label: model.label
            text: model.text
            onTextChanged: if (model.text !== text) addedModel.setProperty(index, "text", text)
        }
    }

    FluMenu {
        id: addMenu
        objectName: "addPhoneMenu"
        itemFont: RostTextStyle.Body
        FluMenuItem {
            objectName: "addPhoneItem_home"
            text: "Home phone"
            visible: !card.hasKind("home")
            height: visible ? implicitHeight : 0
            onTriggered: card.focusField(addedFieldsView.itemAt(card.addInput("home", "home", "", -1, false)))
        }
        FluMenuItem {
            objectName: "addPhoneItem_business"
            text: "Business phone"
            visible: !card.hasKind("business")
            height: visible ? implicitHeight : 0
            onTriggered: card.focusField(addedFieldsView.itemAt(card.addInput("business", "business", "", -1, false)))
        }
        FluMenuItem {
            objectName: "addPhoneItem_assistant"
            text: "Assistant phone"
            visible: !card.hasKind("assistant")
            height: visible ? implicitHeight : 0
            onTriggered: card.focusField(addedFieldsView.itemAt(card.addInput("assistant", "assistant", "", -1, false)))
        }
        FluMenuItem {
            objectName: "addPhoneItem_other"
            text: "Other phone"
            visible: !card.hasKind("other")
            height: visible ? implicitHeight : 0
            onTriggered: card.focusField(addedFieldsView.itemAt(card.addInput("other", "other", "", -1, false)))
        }
    }
}
