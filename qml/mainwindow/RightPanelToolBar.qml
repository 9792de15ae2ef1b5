import QtQuick 2.15
import CloudServer 1.0
import FileHelper 1.0
import RostEnums 1.0
import com.vorlane.style 1.0
import FluentUI 1.0
import "../shared"

// Buttons above the contact list and details. Which ones show depends on the list
// mode; which are enabled on the accounts, the ticked rows and the current row.
Rectangle {
    id: toolBar
    objectName: "rightPanelToolBar"

    property var contactsListViewRef: null
    readonly property int viewMode: contactsListViewRef ? contactsListViewRef.listViewMode : RostEnums.AllContacts
    readonly property bool trashMode: viewMode === RostEnums.DeletedContacts
    property bool hasAccount: accountListModel ? accountListModel.rowCount() > 0 : false
    readonly property int checkedCount: contactsListViewRef ? contactsListViewRef.checkedCount : 0
    readonly property bool hasCurrent: contactsListViewRef ? contactsListViewRef.currentIndex >= 0
                                                            && contactsListViewRef.currentIndex < contactsListViewRef.count
                                                          : false
    readonly property var currentContact: contactsListViewRef ? contactsListViewRef.currentContact : null
    readonly property bool currentIsFavorite: currentContact ? currentContact.m_isFavorites === 1 : false
    readonly property bool detailEmpty: contacInfoModel ? contacInfoModel.m_isEmptyContact : true
    // Edit and the favourite buttons act on one contact.
    readonly property bool oneContact: !((checkedCount === 0 && detailEmpty) || checkedCount > 1)

    // Screens of other parts of the program, when they are in this build.
    readonly property bool editorAvailable: files.fileExists(":/qml/editor/RostCreateContact.qml")
    readonly property bool manageMenuAvailable: files.fileExists(":/qml/menus/RostManagerContactsMenu.qml")
    property var favoritesManager: null

    color: "#FFFFFF"

    FileHelper { id: files }

    Component.onCompleted: {
        // The favourites object reports the result of every favourite change.
        if (files.fileExists(":/qml/shared/RostFavoritesManeger.qml")) {
            var component = Qt.createComponent("qrc:/qml/shared/RostFavoritesManeger.qml")
            if (component.status === Component.Ready)
                favoritesManager = component.createObject(toolBar)
            else
                RostCloudServer.spdlog_msg("openWindow error: " + component.errorString())
        }
    }

    Connections {
        target: accountListModel
        function onAccountListUpdated() {
            toolBar.hasAccount = accountListModel.rowCount() > 0
        }
    }

    Connections {
        target: RostCloudServer
        function onOnAuthorizedError(errCode, actionCode, email) {
            if (errCode <= 1)
                return
            if (actionCode === RostEnums.ACTION_MANAGE_FAVORITE) {
                RostCloudServer.spdlog_msg("AuthorizedError ==> Failed to sync favorites. errCode:" + errCode
                                           + ", actionCode:" + actionCode + ", email:" + email)
                mainWindow.showError("Failed to sync favorites.")
            } else if (actionCode === RostEnums.ACTION_SYNC_DATA) {
                RostCloudServer.spdlog_msg("AuthorizedError ==> Failed to sync contact data. errCode:" + errCode
                                           + ", actionCode:" + actionCode + ", email:" + email)
                mainWindow.showError("Failed to sync contact data.")
            }
        }
    }

    function currentRow() {
        return contactsListViewRef ? contactsListViewRef.currentSelectedContactIndex() : -1
    }

    function newContact() {
        var editor = utils.openPopup("editor/RostCreateContact.qml", mainLayout)
        if (!editor || editor.createContactFinished === undefined)
            return
        var onFinished = function() {
            editor.createContactFinished.disconnect(onFinished)
            // Once the list has taken in its reload, which makes the first row current.
            Qt.callLater(toolBar.showLatestContact)
        }
        editor.createContactFinished.connect(onFinished)
    }

    function showLatestContact() {
        var row = contactsListModel.getLatestContactIndex()
        if (row >= 0) {
            contactsListViewRef.listItemClicked(row)
            contactsListViewRef.moveToPosition(row)
        }
    }

    function editContact() {
        contactsListViewRef.openEditor(contacInfoModel.contact())
    }

    function openManageMenu(anchor) {
        utils.openPopup("menus/RostManagerContactsMenu.qml", anchor,
                        { "parent": anchor, "y": anchor.height })
    }

    // The buttons that the list mode offers, in order; those past the room the
    // toolbar has go into the "More" menu at its right end.
    readonly property var offered: [newButton, editButton, deleteButton, restoreButton, addFavoritesButton,
                                    removeFavoritesButton, manageButton].filter(function (b) { return b.wanted })
    readonly property int fitting: {
        var room = width - buttons.x - 16
        var total = 0, i
        for (i = 0; i < offered.length; ++i)
            total += offered[i].implicitWidth + (i > 0 ? buttons.spacing : 0)
        if (total <= room)
            return offered.length
        room -= moreButton.implicitWidth + buttons.spacing
        var used = 0
        for (i = 0; i < offered.length; ++i) {
            used += offered[i].implicitWidth + (i > 0 ? buttons.spacing : 0)
            if (used > room)
                return i
        }
        return offered.length
    }
    function fits(button) {
        var at = offered.indexOf(button)
        return at >= 0 && at < fitting
    }
    function inMenu(button) {
        return button.wanted && !fits(button)
    }

    component ToolbarButton: ContactActionButton {
        // Offered in the list mode shown; visible when it also fits.
        property bool wanted: true
        visible: wanted && toolBar.fits(this)
    }

    Row {
        id: buttons
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        ToolbarButton {
            id: newButton
            objectName: "newContactButton"
            wanted: !toolBar.trashMode
            btnIconSource: "qrc:/res/svg/add.svg"
            btnText: "New contact"
            btnDisabled: !toolBar.hasAccount || !toolBar.editorAvailable
            onClicked: toolBar.newContact()
        }
        ToolbarButton {
            id: editButton
            objectName: "editButton"
            wanted: !toolBar.trashMode
            btnIconSource: "qrc:/res/svg/edit.svg"
            btnText: "Edit"
            btnDisabled: !toolBar.oneContact || !toolBar.editorAvailable
            onClicked: toolBar.editContact()
        }
        ToolbarButton {
            id: deleteButton
            objectName: "deleteButton"
            btnIconSource: "qrc:/res/svg/delete.svg"
            btnText: "Delete"
            btnDisabled: !toolBar.hasAccount || (toolBar.checkedCount === 0 && !toolBar.hasCurrent)
            onClicked: toolBar.contactsListViewRef.confirmDelete(toolBar.currentRow())
        }
        ToolbarButton {
            id: restoreButton
            objectName: "restoreButton"
            wanted: toolBar.trashMode
            btnIconSource: "qrc:/res/svg/restore.svg"
            btnText: "Restore"
            iconWidth: 22
            btnDisabled: toolBar.checkedCount === 0 && !toolBar.hasCurrent
            onClicked: toolBar.contactsListViewRef.restoreRows(toolBar.currentRow())
        }
        ToolbarButton {
            id: addFavoritesButton
            objectName: "addFavoritesButton"
            wanted: !toolBar.trashMode && !toolBar.currentIsFavorite
            btnIconSource: "qrc:/res/svg/add_favorites.svg"
            btnText: "Add to favorites"
            btnDisabled: !toolBar.oneContact || !toolBar.favoritesManager
            onClicked: toolBar.favoritesManager.addToFavorites(toolBar.currentRow())
        }
        ToolbarButton {
            id: removeFavoritesButton
            objectName: "removeFavoritesButton"
            wanted: !toolBar.trashMode && toolBar.currentIsFavorite
            btnIconSource: "qrc:/res/svg/remove_favorites.svg"
            btnText: "Remove from favorites"
            btnDisabled: !toolBar.oneContact || !toolBar.favoritesManager
            onClicked: toolBar.favoritesManager.removeFromFavorites(toolBar.currentRow())
        }
        ToolbarButton {
            id: manageButton
            objectName: "manageContactsButton"
            wanted: !toolBar.trashMode
            btnIconSource: "qrc:/res/svg/manage.svg"
            btnText: "Manage contacts"
            opensMenu: true
            btnDisabled: !toolBar.hasAccount || !toolBar.manageMenuAvailable
            onClicked: toolBar.openManageMenu(manageButton)
        }
        FluIconButton {
            id: moreButton
            objectName: "toolbarMoreButton"
            visible: toolBar.fitting < toolBar.offered.length
            height: 40
            text: "More"
            font: RostTextStyle.Body
            glyph: "\u22EF"
            iconSize: 18
            onClicked: moreMenu.get().openBelow(moreButton)
        }
    }

    OnFirstUse {
        id: moreMenu
        parentItem: toolBar
        file: "menus/RostToolbarMoreMenu.qml"
    }
}
