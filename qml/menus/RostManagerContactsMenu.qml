import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// "Manage contacts" below the toolbar button: import from a file, export to one.
FluMenu {
    id: menu
    objectName: "manageContactsMenu"
    title: "Manage contacts"
    itemFont: RostTextStyle.Body
    width: 200

    // Ticked rows of the list: what "Selected contacts" of the export offers.
    property int checkedCount: contactsListModel ? contactsListModel.m_checkedCount : 0

    FluMenuItem {
        objectName: "importContactsItem"
        text: "Import contacts"
        onTriggered: utils.openPopup("dialogs/RostImportContacts.qml", mainLayout)
    }
    FluMenuItem {
        objectName: "exportContactsItem"
        text: "Export contacts"
        onTriggered: utils.openPopup("dialogs/RostExportContacts.qml", mainLayout,
                                     { "selectedContactsCount": menu.checkedCount, "exportMode": 0 })
    }
}
