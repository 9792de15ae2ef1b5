import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// The editor's address card: up to three added addresses (home, business,
// other). A contact opened for editing may bring more; each is shown, so none
// is dropped by a save.
RostPropertyEditBox {
    id: card
    objectName: "addressCard"

    readonly property int limit: 3
    property var kinds: []
    readonly property alias addresses: addressModel
    readonly property var headings: ({ "home": "Home address", "business": "Business address",
                                       "other": "Other address", "extra": "Other address" })

    // parts: { street, city, region, postal, country }; origin: position of the
    // stored address shown (-1 for a new one). force passes the limit (filling).
    function addInput(kind, type, parts, origin, force) {
        if (!force && addressModel.count >= limit)
            return -1
        var p = parts || {}
        addressModel.append({ "heading": headings[kind], "kind": kind, "type": type,
                              "street": p.street || "", "city": p.city || "", "region": p.region || "",
                              "postal": p.postal || "", "country": p.country || "",
                              "origin": origin === undefined ? -1 : origin })
        kinds = kinds.concat([kind])
        return addressModel.count - 1
    }

    function hasKind(kind) {
        return kinds.indexOf(kind) >= 0
    }

    iconSource: "qrc:/res/svg/addres.svg"
    addText: "Add address"
    addButtonName: "addAddressButton"
    showAddButton: addressModel.count < limit && !(hasKind("home") && hasKind("business") && hasKind("other"))
    onAddClicked: addMenu.openBelow(addButton)

    ListModel {
        id: addressModel
    }

    Repeater {
        id: addressesView
        model: addressModel
        delegate: Column {
            id: block
            objectName: "address" + index
            readonly property Item input: streetBox.input
            width: parent ? parent.width : 0
            spacing: 6
            readonly property int row: index

            Text {
                objectName: "addressHeading"
                text: model.heading
                textFormat: Text.PlainText
                font: RostTextStyle.BodyStrong
                color: "#333333"
            }
            LabelTextBox {
                id: streetBox
                objectName: "streetField"
                width: parent.width
                label: "Street"
                text: model.street
                onTextChanged: if (model.street !== text) addressModel.setProperty(block.row, "street", text)
            }
            Row {
                width: parent.width
                spacing: 10
                LabelTextBox {
                    objectName: "cityField"
                    width: (parent.width - parent.spacing) / 2
                    label: "City"
                    text: model.city
                    onTextChanged: if (model.city !== text) addressModel.setProperty(block.row, "city", text)
                }
                LabelTextBox {
                    objectName: "regionField"
                    width: (parent.width - parent.spacing) / 2
                    label: "State/Province"
                    text: model.region
                    onTextChanged: if (model.region !== text) addressModel.setProperty(block.row, "region", text)
                }
            }
            Row {
                width: parent.width
                spacing: 10
                LabelTextBox {
                    objectName: "postalField"
                    width: (parent.width - parent.spacing) / 2
                    label: "Zip/Postal code"
                    text: model.postal
                    onTextChanged: if (model.postal !== text) addressModel.setProperty(block.row, "postal", text)
                }
                LabelTextBox {
                    objectName: "countryField"
                    width: (parent.width - parent.spacing) / 2
                    label: "Country/Region"
                    text: model.country
                    onTextChanged: if (model.country !== text) addressModel.setProperty(block.row, "country", text)
                }
            }
        }
    }

    FluMenu {
        id: addMenu
        objectName: "addAddressMenu"
        itemFont: RostTextStyle.Body
        FluMenuItem {
            objectName: "addAddressItem_home"
            text: "Home address"
            visible: !card.hasKind("home")
            height: visible ? implicitHeight : 0
            onTriggered: card.focusField(addressesView.itemAt(card.addInput("home", "home", null, -1, false)))
        }
        FluMenuItem {
            objectName: "addAddressItem_business"
            text: "Business address"
            visible: !card.hasKind("business")
            height: visible ? implicitHeight : 0
            onTriggered: card.focusField(addressesView.itemAt(card.addInput("business", "business", null, -1, false)))
        }
        FluMenuItem {
            objectName: "addAddressItem_other"
            text: "Other address"
            visible: !card.hasKind("other")
            height: visible ? implicitHeight : 0
            onTriggered: card.focusField(addressesView.itemAt(card.addInput("other", "other", null, -1, false)))
        }
    }
}
