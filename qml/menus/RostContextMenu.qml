import QtQuick 2.15
import FluentUI 1.0
import FileHelper 1.0
import RostSystemActions 1.0
import com.vorlane.style 1.0

// The menu of a contact row (right-click).
FluMenu {
    id: menu
    objectName: "contactContextMenu"
    title: "Contact"
    itemFont: RostTextStyle.Body
    width: 200

    property int itemIndex: -1
    property var contactPtr: null
    property bool isFavorites: false
    property string email: ""
    property var emails: []
    property bool isDeletedMode: false
    property int checkedCount: 0
    // The contact list the menu belongs to.
    property var listView: null

    readonly property bool editorAvailable: files.fileExists(":/qml/editor/RostCreateContact.qml")
    readonly property bool exportAvailable: files.fileExists(":/qml/dialogs/RostExportContacts.qml")
    readonly property bool favoritesAvailable: files.fileExists(":/qml/shared/RostFavoritesManeger.qml")

    FileHelper { id: files }
    RostSystemActions { id: systemActions }

    function openFor(rowItem, index, contact, x, y) {
        itemIndex = index
        contactPtr = contact
        isFavorites = contact ? contact.m_isFavorites === 1 : false
        if (checkedCount > 1) {
            emails = contactsListModel.getCheckedContactsEmails()
            email = ""
        } else {
            emails = []
            email = contact && contact.emailsCount() > 0 ? String(contact.getInfoData(0, "email", 1)) : ""
        }
        popup(rowItem, x, y)
    }

    function canSendEmail() {
        return checkedCount > 1 ? emails.length > 0 : email.length > 0
    }

    FluMenuItem {
        objectName: "contextEditItem"
        text: "Edit"
        visible: !menu.isDeletedMode
        height: visible ? implicitHeight : 0
        enabled: menu.editorAvailable
        onTriggered: menu.listView.openEditor(menu.contactPtr)
    }
    FluMenuItem {
        objectName: "contextExportItem"
        text: "Export"
        visible: !menu.isDeletedMode
        height: visible ? implicitHeight : 0
        enabled: menu.exportAvailable
        onTriggered: {
            if (!menu.contactPtr)
                return
            // Ticked through the model, so the row shows its tick.
            if (!menu.contactPtr.isChecked())
                contactsListModel.toggleSelection(menu.itemIndex)
            utils.openPopup("dialogs/RostExportContacts.qml", mainLayout,
                            { "selectedContactsCount": menu.checkedCount, "exportMode": 1 })
        }
    }
    FluMenuItem {
        objectName: "contextFavoritesItem"
        text: menu.isFavorites ? "Remove from favorites" : "Add to favorites"
        visible: !menu.isDeletedMode
        height: visible ? implicitHeight : 0
        // The favourites object reports the result; without it nothing would.
        enabled: menu.favoritesAvailable
        onTriggered: {
            if (!contactsListModel.addContactToFavorites(menu.itemIndex, !menu.isFavorites))
                mainWindow.showError(menu.isFavorites ? "Failed to remove the contact from favorites."
                                                      : "Failed to add the contact to favorites.")
        }
    }
    FluMenuItem {
        objectName: "contextDeleteItem"
        text: "Delete contact"
        visible: !menu.isDeletedMode
        height: visible ? implicitHeight : 0
        onTriggered: menu.listView.confirmDelete(menu.itemIndex)
    }
    FluMenuItem {
        objectName: "contextSendEmailItem"
        text: "Send email"
        visible: !menu.isDeletedMode
        height: visible ? implicitHeight : 0
        enabled: menu.canSendEmail()
        onTriggered: {
            if (menu.checkedCount > 1)
                systemActions.sendEmail(menu.emails.join(";"))
            else
                systemActions.sendEmail(menu.email)
        }
    }
    FluMenuItem {
        objectName: "contextRestoreItem"
        text: "Restore"
        visible: menu.isDeletedMode
        height: visible ? implicitHeight : 0
        onTriggered: menu.listView.restoreRows(menu.itemIndex)
    }
}
