import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import FluentUI 1.0
import RostEnums 1.0
import com.vorlane.style 1.0
import FileHelper 1.0
import "../shared"

// The contacts of the current account in one list mode, with single and multiple
// selection. The selection itself lives in contactsListModel; the list keeps the
// current row.
Item {
    id: root
    objectName: "contactsListView"

    property int checkedCount: contactsListModel ? contactsListModel.m_checkedCount : 0
    property int listViewMode: RostEnums.AllContacts
    property bool shiftPressed: false
    property bool ctrlPressed: false
    property bool updating: false
    readonly property alias count: list.count
    readonly property alias currentIndex: list.currentIndex
    // The contact of the current row, or null.
    property var currentContact: null
    readonly property bool trashMode: listViewMode === RostEnums.DeletedContacts
    // Several deleted contacts ticked: the detail column shows the trash summary.
    readonly property bool summaryShown: trashMode && checkedCount > 1

    readonly property int contactRole: 260
    readonly property bool editorAvailable: files.fileExists(":/qml/editor/RostCreateContact.qml")
    readonly property int rowHeight: 44

    // A row was clicked on its own (no key held): its contact is the one wanted.
    signal rowChosen()

    FileHelper { id: files }

    // ---- functions other screens call ------------------------------------------
    function setListViewMode(mode) {
        listViewMode = mode
    }

    function getCheckedCount() {
        return checkedCount
    }

    function currentSelectedContactIndex() {
        return list.currentIndex >= 0 && list.currentIndex < list.count ? list.currentIndex : -1
    }

    function currentSelectedContact() {
        return contactAt(currentSelectedContactIndex())
    }

    function currentContactIsFavorites() {
        var contact = currentSelectedContact()
        return contact ? contact.m_isFavorites === 1 : false
    }

    function listItemClicked(index) {
        if (index < 0 || index >= list.count)
            return
        list.currentIndex = index
        contactsListModel.selectSingle(index)
    }

    function moveToPosition(index) {
        if (index >= 0 && index < list.count)
            list.positionViewAtIndex(index, ListView.Contain)
    }

    function selectRange(a, b) {
        contactsListModel.selectRange(Math.min(a, b), Math.max(a, b))
    }

    // ---- actions shared by the toolbar and the row menu -------------------------
    // The editor reads the contact's whole record by its id itself.
    function openEditor(contact) {
        if (!contact || !editorAvailable)
            return null
        return utils.openPopup("editor/RostCreateContact.qml", mainLayout, { "editContactPtr": contact })
    }

    // Row index: the contact asked about when at most one row is ticked.
    function confirmDelete(index) {
        if (trashMode)
            return utils.openPopup("dialogs/RostClearTrashDialog.qml", mainLayout,
                                   { "deleteCount": checkedCount, "contactIndex": index })
        var contact = contactAt(index)
        return utils.openPopup("dialogs/RostDeleteContactDialog.qml", mainLayout,
                               { "deleteCount": checkedCount, "contactIndex": index,
                                 "contactName": contact ? contact.displayName() : "" })
    }

    // The trash summary shows progress only once a restore has really started.
    function restoreRows(index) {
        if (contactsListModel.restoreContacts(index, checkedCount > 1))
            signalHub.sendStartRestoreContacts()
        else
            mainWindow.showError("Failed to restore contacts.")
    }

    // ---- inside ------------------------------------------------------------------
    function contactAt(row) {
        if (!contactsListModel || row < 0 || row >= list.count)
            return null
        return contactsListModel.data(contactsListModel.index(row, 0), contactRole)
    }

    // The detail column follows the current row.
    function showDetails() {
        var contact = contactAt(list.currentIndex)
        currentContact = contact
        var wanted = summaryShown ? null : contact
        if (wanted !== null && contacInfoModel.m_contact === wanted)
            return
        contacInfoModel.showContactInfo(wanted)
    }

    function rowClicked(row, modifiers) {
        if (modifiers & Qt.ControlModifier) {
            contactsListModel.toggleSelection(row)
        } else if ((modifiers & Qt.ShiftModifier) && list.currentIndex >= 0) {
            selectRange(list.currentIndex, row)
        } else {
            listItemClicked(row)
            rowChosen()
        }
        list.forceActiveFocus()
    }

    function moveCurrent(row) {
        if (list.count === 0)
            return
        row = Math.max(0, Math.min(list.count - 1, row))
        list.currentIndex = row
        list.positionViewAtIndex(row, ListView.Contain)
        contactsListModel.selectSingle(row)
    }

    // The list takes the focus after a reload only from the window's panels: a
    // reload that ends while the user types in a dialog or the search box leaves
    // the keyboard where it is.
    function takeFocus() {
        var focused = root.Window.activeFocusItem
        for (var item = focused; item; item = item.parent) {
            if (item === mainLayout) {
                list.forceActiveFocus()
                return
            }
        }
        if (!focused)
            list.forceActiveFocus()
    }

    // The row menu from the keyboard (the Menu key, Shift+F10), for the current row.
    function openMenuForCurrent() {
        var item = list.currentItem
        if (item)
            contextMenu.get().openFor(item, list.currentIndex, item.contactPtr, 16, item.height)
    }

    function rowsPerPage() {
        return Math.max(1, Math.floor(list.height / rowHeight))
    }

    onCheckedCountChanged: {
        if (checkedCount === 0)
            header.setAllChecked(false)
        else
            header.setAllChecked(checkedCount === list.count)
    }

    onSummaryShownChanged: showDetails()

    // A load, a re-sort or a reload after several rows went: the first contact is
    // current, selected and shown. Run once the view has taken the new rows.
    property bool resetting: false
    function afterReset() {
        resetting = false
        if (listViewMode !== RostEnums.MergeAndRevise)
            signalHub.sendContactsCount(list.count)
        if (list.count === 0) {
            list.currentIndex = -1
            showDetails()
            return
        }
        list.currentIndex = 0
        list.positionViewAtBeginning()
        contactsListModel.selectSingle(0)
        takeFocus()
        showDetails()
    }

    Connections {
        target: contactsListModel
        function onModelAboutToBeReset() {
            root.resetting = true
        }
        function onModelReset() {
            Qt.callLater(root.afterReset)
        }
    }

    Connections {
        target: signalHub
        // The list model was emptied for the fetch and shows its end itself.
        function onUpdateContactList() {
            root.updating = true
            list.currentIndex = 0
        }
        function onStopUpdateContactList() {
            root.updating = false
        }
    }

    ContactsListViewHeader {
        id: header
        width: parent.width
        listMode: root.listViewMode
        enableCheckBox: list.count > 0
        onAllContactsClicked: {
            if (checked)
                root.selectRange(0, list.count - 1)
            else
                contactsListModel.clearSelection()
        }
    }

    Rectangle {
        objectName: "contactsListHeaderLine"
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: "#EEEEEE"
    }

    ListView {
        id: list
        objectName: "contactsList"
        anchors.top: header.bottom
        anchors.topMargin: 1
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: contactsListModel
        boundsBehavior: Flickable.StopAtBounds
        // Rows stay on whole pixels while scrolling: with the software renderer a
        // row drawn between two pixels leaves a line of its old position behind.
        pixelAligned: true
        highlightFollowsCurrentItem: false
        cacheBuffer: 0
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: "Contacts"
        ScrollBar.vertical: FluScrollBar {}

        delegate: ContactsListViewDelegate {
            id: rowItem
            width: list.width
            showAvatar: root.checkedCount === 0
            onItemClicked: root.rowClicked(index, clickModifiers)
            // As "Edit" does, for the contact of that row.
            onItemDoubleClicked: {
                if (!root.trashMode)
                    root.openEditor(contactPtr)
            }
            onCheckBoxClicked: {
                contactsListModel.toggleSelection(index)
                list.forceActiveFocus()
            }
            onOpenMenu: contextMenu.get().openFor(rowItem, index, contactPtr, mouse.x, mouse.y)
            onIsCheckedChanged: {
                if (isChecked && root.checkedCount === 1) {
                    // The first ticked row becomes the current one (its tick stays).
                    list.currentIndex = index
                } else if (!isChecked && ListView.isCurrentItem && root.checkedCount > 0) {
                    var rows = contactsListModel.getCheckedContactsIndex()
                    if (rows.length > 0)
                        list.currentIndex = rows[rows.length - 1]
                }
            }
            Connections {
                target: rowItem.contactPtr
                // After an edit the detail column reads the contact again.
                function onContactInfoUpdated() {
                    if (rowItem.ListView.isCurrentItem && !root.summaryShown)
                        contacInfoModel.showContactInfo(rowItem.contactPtr)
                }
            }
        }

        onCurrentIndexChanged: root.showDetails()

        // The account row's count follows. A row that went (deleted, restored)
        // leaves the row now in its place current, selected and shown.
        onCountChanged: {
            if (root.listViewMode !== RostEnums.MergeAndRevise)
                signalHub.sendContactsCount(count)
            if (root.resetting)
                return
            if (count === 0) {
                currentIndex = -1
                root.showDetails()
                return
            }
            if (currentIndex < 0 || currentIndex >= count)
                currentIndex = Math.min(Math.max(currentIndex, 0), count - 1)
            contactsListModel.selectSingle(currentIndex)
            if (currentIndex === 0)
                root.takeFocus()
            root.showDetails()
        }

        Keys.onPressed: {
            if (event.key === Qt.Key_Shift) {
                root.shiftPressed = true
            } else if (event.key === Qt.Key_Control) {
                root.ctrlPressed = true
            } else if (event.key === Qt.Key_A && (event.modifiers & Qt.ControlModifier)) {
                if (count > 0)
                    contactsListModel.selectRange(0, count - 1)
                event.accepted = true
            } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                // Moves the current row only; the release selects it.
                if (count > 0) {
                    currentIndex = Math.max(0, Math.min(count - 1, currentIndex + (event.key === Qt.Key_Down ? 1 : -1)))
                    positionViewAtIndex(currentIndex, ListView.Contain)
                }
                event.accepted = true
            } else if (event.key === Qt.Key_PageDown) {
                root.moveCurrent(currentIndex + root.rowsPerPage())
                event.accepted = true
            } else if (event.key === Qt.Key_PageUp) {
                root.moveCurrent(currentIndex - root.rowsPerPage())
                event.accepted = true
            } else if (event.key === Qt.Key_Home) {
                root.moveCurrent(0)
                event.accepted = true
            } else if (event.key === Qt.Key_End) {
                root.moveCurrent(count - 1)
                event.accepted = true
            } else if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                // A click on the current row; Ctrl+Space ticks or unticks it, as Ctrl+click.
                if (currentIndex >= 0 && !event.isAutoRepeat) {
                    if (event.key === Qt.Key_Space && (event.modifiers & Qt.ControlModifier))
                        contactsListModel.toggleSelection(currentIndex)
                    else
                        root.listItemClicked(currentIndex)
                }
                event.accepted = true
            } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                root.openMenuForCurrent()
                event.accepted = true
            } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                // Out of the list from whichever row has the focus.
                FluKeys.tabOut(list, event)
            } else if (event.key === Qt.Key_Delete && event.modifiers === Qt.NoModifier) {
                // The toolbar's Delete: the same confirmation, in the trash too.
                if (root.checkedCount > 0 || root.currentSelectedContactIndex() >= 0)
                    root.confirmDelete(root.currentSelectedContactIndex())
                event.accepted = true
            }
        }
        Keys.onReleased: {
            if (event.key === Qt.Key_Shift) {
                root.shiftPressed = false
            } else if (event.key === Qt.Key_Control) {
                root.ctrlPressed = false
            } else if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && currentIndex >= 0) {
                contactsListModel.selectSingle(currentIndex)
            }
        }
        onActiveFocusChanged: {
            if (!activeFocus) {
                root.shiftPressed = false
                root.ctrlPressed = false
            }
        }
    }

    Text {
        objectName: "emptyListText"
        anchors.centerIn: list
        width: list.width - 40
        visible: list.count === 0 && !root.updating && text.length > 0
        text: root.listViewMode === RostEnums.Favorites ? "You haven't added anyone to your favorites yet."
            : root.listViewMode === RostEnums.AllContacts ? "You haven't added anyone to your contacts yet."
            : root.listViewMode === RostEnums.DeletedContacts ? "No deleted contacts in Trash."
            : root.listViewMode === RostEnums.LabelFiltered ? "You haven't added any contact to this tag yet."
            : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: RostTextStyle.Body16
        color: "#999999"
    }

    FluProgressRing {
        objectName: "contactsBusyRing"
        anchors.centerIn: list
        width: 32
        height: 32
        visible: root.updating
    }

    OnFirstUse {
        id: contextMenu
        parentItem: root
        file: "menus/RostContextMenu.qml"
        properties: ({
            isDeletedMode: Qt.binding(function() { return root.trashMode }),
            checkedCount: Qt.binding(function() { return root.checkedCount }),
            listView: root
        })
    }
}
