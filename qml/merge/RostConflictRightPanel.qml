import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import FileHelper 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// The groups of the chosen kind, with "Merge all" and "Ignore all".
Item {
    id: panel
    objectName: "conflictRightPanel"

    // The kind of the loaded groups.
    property int conflictType: 0
    property string conflictTitle: ""
    // False while no kind is chosen: nothing is listed.
    property bool kindChosen: false
    property bool mergingAll: false
    property int listMinimumWidth: 700
    // The group whose merge runs, by the ids of its contacts: a reload of the
    // groups makes new group objects, and the card of a merged group goes
    // before its completion comes. Reloads wait while a merge runs.
    property string mergingKey: ""
    readonly property bool mergeRunning: mergingAll || mergingKey !== ""
    readonly property int groupCount: kindChosen ? groupList.count : 0
    readonly property bool showMergeAll: conflictType === 1 || conflictType === 2 || conflictType === 9
                                         || conflictType === 10

    FileHelper {
        id: files
    }
    readonly property bool editorAvailable: files.fileExists(":/qml/editor/RostCreateContact.qml")
    readonly property bool deleteAvailable: files.fileExists(":/qml/dialogs/RostDeleteContactDialog.qml")

    // Runs once, on the first emission of the signal.
    function once(sig, handler) {
        var wrapper = function() {
            sig.disconnect(wrapper)
            handler()
        }
        sig.connect(wrapper)
    }

    function ignoreGroup(row) {
        if (mergeRunning)
            return
        if (contactsGroupModel.ignoreContacts(row, conflictType)) {
            mainWindow.showInfo("Contacts ignored successfully.")
            signalHub.sendConflictsRescan()
        } else {
            mainWindow.showError("Failed to ignore contacts.")
        }
    }

    function openEditor(group, index) {
        if (!editorAvailable || !group || index >= group.contactCount())
            return
        // The editor reads the contact's whole record by its id itself.
        var editor = utils.openPopup("editor/RostCreateContact.qml", mainLayout,
                                     { "editContactPtr": group.getContact(index) })
        if (!editor)
            return
        once(editor.editContactFinished, function() { signalHub.sendConflictsRescan() })
    }

    function deleteContact(group) {
        if (!deleteAvailable || !group || group.contactCount() < 1)
            return
        var contact = group.getContact(0)
        var dialog = utils.openPopup("dialogs/RostDeleteContactDialog.qml", mainLayout, {
                                         "directDelete": true,
                                         "accountId": contact.accountId(),
                                         "contactId": contact.id(),
                                         "contactName": contact.displayName()
                                     })
        if (dialog)
            once(dialog.deleteFinished, function() { signalHub.sendConflictsRescan() })
    }

    // Accepts the first contact's prefix (kind 11) or suffix (kind 12).
    function allowNamePart(group) {
        if (!group || group.contactCount() < 1)
            return
        var prefix = conflictType === 11
        var key = prefix ? "allow_prefix" : "allow_suffix"
        var part = group.getContact(0).value(prefix ? "prefix" : "suffix")
        var entry = part === undefined || part === null ? "" : String(part).trim()
        var stored = RostCloudServer.getCategorySettings("Conflicts")[key]
        var list = []
        if (stored) {
            for (var i = 0; i < stored.length; ++i)
                list.push(String(stored[i]))
        }
        if (entry.length > 0 && list.indexOf(entry) < 0) {
            list.push(entry)
            if (!RostCloudServer.updateSetting("Conflicts", key, list)) {
                mainWindow.showError("Failed to save settings.")
                return
            }
        }
        signalHub.sendConflictsRescan()
    }

    function groupKey(group) {
        if (!group)
            return ""
        var ids = []
        for (var i = 0; i < group.contactCount(); ++i)
            ids.push(group.getContact(i).id())
        return ids.join(",")
    }

    function mergeGroup(row, group) {
        if (mergeRunning)
            return
        mergingKey = groupKey(group)
        if (!contactsGroupModel.mergeContactsGroup(row)) {
            // Nothing started, so no completion will come.
            mergingKey = ""
            mainWindow.showError("Failed to merge contacts.")
        }
    }

    function mergeAll() {
        if (mergeRunning)
            return
        mergingAll = true
        if (!contactsGroupModel.mergeAllContactsGroup()) {
            mergingAll = false
            mainWindow.showError("Failed to merge contacts.")
        }
    }

    function ignoreAll() {
        if (mergeRunning)
            return
        if (contactsGroupModel.ignoreAllContactsGroup())
            mainWindow.showInfo("Contacts ignored successfully.")
        else
            mainWindow.showError("Failed to ignore contacts.")
        signalHub.sendConflictsRescan()
    }

    // A rescan asked for while a merge ran; done once it has ended.
    property bool rescanWaiting: false

    function reportMerge(errCode, errMsg) {
        if (errCode === 0)
            mainWindow.showInfo("Contacts merged successfully.")
        else if (errCode === 2)
            mainWindow.showWarning("Failed to merge some contacts.")
        else
            mainWindow.showError("Failed to merge contacts.", errMsg)
        if (errCode === 0 || rescanWaiting) {
            rescanWaiting = false
            signalHub.sendConflictsRescan()
        }
    }

    Connections {
        target: contactsGroupModel
        function onModelReset() {
            panel.conflictType = contactsGroupModel.getGroupType()
        }
    }

    Connections {
        target: RostCloudServer
        function onOnMergerContactComplated(errCode, errorMessage) {
            if (panel.mergingKey === "")
                return
            panel.mergingKey = ""
            panel.reportMerge(errCode, errorMessage)
        }
        function onOnMergerAllContactComplated(errCode, errorMessage) {
            if (!panel.mergingAll)
                return
            panel.mergingAll = false
            panel.reportMerge(errCode, errorMessage)
        }
    }

    Item {
        id: toolbar
        objectName: "conflictToolbar"
        visible: panel.kindChosen
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.max(56, title.implicitHeight + 16)

        Text {
            id: title
            objectName: "conflictTitle"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: buttons.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: panel.conflictTitle
            textFormat: Text.PlainText
            font: RostTextStyle.TitleLarge
            color: "#333333"
            wrapMode: Text.Wrap
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            FluLoadingButton {
                objectName: "mergeAllButton"
                width: 130
                visible: panel.showMergeAll
                enabled: panel.groupCount > 0 && !panel.mergeRunning
                loading: panel.mergingAll
                text: "Merge all"
                font: RostTextStyle.Body
                onClicked: panel.mergeAll()
            }
            FluButton {
                objectName: "ignoreAllButton"
                width: 120
                enabled: panel.groupCount > 0 && !panel.mergeRunning
                text: "Ignore all"
                font: RostTextStyle.Body
                onClicked: panel.ignoreAll()
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        height: 1
        color: "#EEEEEE"
        visible: panel.kindChosen
    }

    ListView {
        id: groupList
        objectName: "conflictGroupList"
        visible: panel.kindChosen
        enabled: !panel.mergingAll
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 16
        anchors.leftMargin: 20
        anchors.rightMargin: 10
        clip: true
        spacing: 20
        boundsBehavior: Flickable.StopAtBounds
        model: contactsGroupModel
        ScrollBar.vertical: ScrollBar {}
        FluFocusInView {
            flickable: groupList
        }
        footer: Item { height: 20 }
        delegate: RostConflictGroupDelegate {
            objectName: "groupCard:" + index
            width: Math.min(groupList.width - 10, panel.listMinimumWidth)
            height: implicitHeight
            contactGroupPtr: model.contactsGroup
            groupTypeId: panel.conflictType
            row: index
            merging: panel.mergingKey !== "" && panel.mergingKey === panel.groupKey(model.contactsGroup)
            mergeBusy: panel.mergeRunning
            editorAvailable: panel.editorAvailable
            deleteAvailable: panel.deleteAvailable
            onIgnoreRequested: panel.ignoreGroup(index)
            onMergeRequested: panel.mergeGroup(index, model.contactsGroup)
            onEditRequested: panel.openEditor(model.contactsGroup, contactIndex)
            onDeleteRequested: panel.deleteContact(model.contactsGroup)
            onAllowRequested: panel.allowNamePart(model.contactsGroup)
        }
    }
}
