import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import RostEnums 1.0
import com.vorlane.style 1.0
import "../shared"

// The labels of the expanded account: a click shows the label's contacts;
// "Tags" creates one; each row renames or deletes its label.
Item {
    id: box
    objectName: "contactLabelBox"

    // The label that filters the contact list (-1 none).
    property int currentRow: -1
    // Its group id, so the same label stays current when the rows are read again.
    property string currentGroupId: ""

    readonly property int groupIdRole: 267
    readonly property int nameRole: 265

    function rowValue(row, role) {
        return labelsListModel.data(labelsListModel.index(row, 0), role)
    }

    function setCurrent(row) {
        currentRow = row
        currentGroupId = row >= 0 ? String(rowValue(row, groupIdRole)) : ""
    }

    function filterContactListByTags(index) {
        setCurrent(index)
        var id = index >= 0 ? String(rowValue(index, groupIdRole)) : ""
        var name = index >= 0 ? String(rowValue(index, nameRole)) : ""
        signalHub.sendContactsListMode(RostEnums.LabelFiltered)
        contactsListModel.updateContactsList(id, RostEnums.LabelFiltered)
        signalHub.sendLabelName(name, id)
    }

    function openCreateDialog() {
        utils.openPopup("dialogs/RostCreateLabelDialog.qml", mainLayout, { "renameMode": false })
    }

    function openRenameDialog(row) {
        utils.openPopup("dialogs/RostCreateLabelDialog.qml", mainLayout,
                        { "renameMode": true, "renameTagIndex": row, "defaultText": String(rowValue(row, nameRole)),
                          "apiGroupId": String(rowValue(row, groupIdRole)) })
    }

    function openDeleteDialog(row) {
        utils.openPopup("dialogs/RostDeleteLabelDialog.qml", mainLayout,
                        { "index": row, "tagName": String(rowValue(row, nameRole)) })
    }

    Connections {
        target: labelsListModel
        // After a label went: the label now at the current row, or the last one.
        // Without a current label the contact list is left as it is.
        function onLabelListUpdated() {
            if (box.currentRow < 0)
                return
            var row = Math.min(box.currentRow, labelsListModel.rowCount() - 1)
            box.filterContactListByTags(row)
        }
        function onRowsRemoved(parent, first, last) {
            if (box.currentRow > last)
                box.currentRow -= last - first + 1
        }
        function onModelReset() {
            var row = -1
            for (var i = 0; i < labelsListModel.rowCount() && box.currentGroupId.length > 0; ++i) {
                if (String(box.rowValue(i, box.groupIdRole)) === box.currentGroupId) {
                    row = i
                    break
                }
            }
            box.setCurrent(row)
        }
        function onDataChanged(topLeft, bottomRight) {
            // A renamed current label: the list header shows the new name.
            if (box.currentRow >= topLeft.row && box.currentRow <= bottomRight.row)
                signalHub.sendLabelName(String(box.rowValue(box.currentRow, box.nameRole)), box.currentGroupId)
        }
    }

    Connections {
        target: signalHub
        function onSetContactsListMode(mode) {
            if (mode !== RostEnums.LabelFiltered)
                box.setCurrent(-1)
        }
    }

    Connections {
        target: RostCloudServer
        function onOnAuthorizedError(errorCode, actionCode, accountEmail) {
            if (errorCode <= 1 || actionCode !== RostEnums.ACTION_MANAGE_LABEL)
                return
            mainWindow.showError("Failed to sync tag management.")
            RostCloudServer.spdlog_msg("Failed to sync tag management. for account " + accountEmail + ". errCode:"
                                       + errorCode + ",actionCode:" + actionCode + " ")
        }
    }

    RostAddButton {
        id: addButton
        objectName: "addTagButton"
        anchors.left: parent.left
        anchors.right: parent.right
        implicitHeight: 50
        btnText: "Tags"
        description: "Create a tag"
        onClicked: box.openCreateDialog()
    }

    ListView {
        id: list
        objectName: "labelList"
        anchors.top: addButton.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        spacing: 2
        model: labelsListModel
        boundsBehavior: Flickable.StopAtBounds
        pixelAligned: true
        ScrollBar.vertical: FluScrollBar {}
        keyNavigationEnabled: false
        Keys.onPressed: {
            event.accepted = (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                             && FluKeys.moveFocus(list, event.key === Qt.Key_Down)
        }
        FluFocusInView {
            flickable: list
        }

        delegate: RostLabelBoxDelegate {
            objectName: "labelRow:" + index
            width: list.width
            text: model.name
            groupId: model.groupId
            checked: index === box.currentRow
            onPressed: box.filterContactListByTags(index)
            onRenameClicked: box.openRenameDialog(index)
            onDeleteClicked: box.openDeleteDialog(index)
        }
    }
}
