import QtQuick 2.15
import QtQml 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// The labels of the shown account to choose from, each ticked while chosen,
// and "New tag" to create one. Triggering a label ticks or unticks it.
FluMenu {
    id: categorizeMenu
    objectName: "categorizeMenu"
    title: "Tags"
    itemFont: RostTextStyle.Body
    width: 220

    // Name of a label just created here; chosen once the labels have reloaded.
    property string createdTag: ""
    // Group ids of the ticked labels.
    property var selectedItems: []

    signal labelClicked(string labelName, string groupId)
    signal unselectClick(string labelName, string groupId)

    function isSelected(groupId) {
        return selectedItems.indexOf(groupId) >= 0
    }

    function toggle(labelName, groupId) {
        if (isSelected(groupId)) {
            unselectItem(groupId)
            unselectClick(labelName, groupId)
        } else {
            selectedItems = selectedItems.concat([groupId])
            labelClicked(labelName, groupId)
        }
    }

    // Ticks every label whose id is listed.
    function selectItems(ids) {
        var chosen = selectedItems.slice()
        for (var i = 0; i < labelItems.count; ++i) {
            var item = labelItems.objectAt(i)
            if (item && ids.indexOf(item.groupId) >= 0 && chosen.indexOf(item.groupId) < 0)
                chosen.push(item.groupId)
        }
        selectedItems = chosen
    }

    // Ticks the first label of that name and reports it as clicked.
    function selectItem(labelName) {
        for (var i = 0; i < labelItems.count; ++i) {
            var item = labelItems.objectAt(i)
            if (item && item.labelName === labelName) {
                if (!isSelected(item.groupId))
                    selectedItems = selectedItems.concat([item.groupId])
                labelClicked(item.labelName, item.groupId)
                return
            }
        }
    }

    function unselectItem(labelId) {
        selectedItems = selectedItems.filter(function(id) { return id !== labelId })
    }

    function createLabel() {
        var dialog = utils.openPopup("dialogs/RostCreateLabelDialog.qml", mainLayout)
        if (dialog)
            dialog.createdTagSuccess.connect(function(newTag) { categorizeMenu.createdTag = newTag })
    }

    Connections {
        target: labelsListModel
        function onNewLabelSuccess() {
            if (categorizeMenu.createdTag.length === 0)
                return
            // The items were made anew with the list.
            categorizeMenu.selectItems(categorizeMenu.selectedItems)
            categorizeMenu.selectItem(categorizeMenu.createdTag)
            categorizeMenu.createdTag = ""
        }
    }

    Instantiator {
        id: labelItems
        model: labelsListModel
        delegate: FluMenuItem {
            readonly property string labelName: model.name
            readonly property string groupId: model.groupId
            objectName: "categorizeItem:" + labelName
            text: labelName
            iconSource: "qrc:/res/svg/label.svg"
            tickable: true
            ticked: categorizeMenu.isSelected(groupId)
            trailingIconSource: ticked ? "qrc:/res/svg/tick.svg" : ""
            onTriggered: categorizeMenu.toggle(labelName, groupId)
        }
        onObjectAdded: categorizeMenu.insertItem(index, object)
        onObjectRemoved: categorizeMenu.removeItem(object)
    }

    FluMenuItem {
        objectName: "newTagsItem"
        text: "New tag"
        iconSource: "qrc:/res/svg/add_blue.svg"
        onTriggered: categorizeMenu.createLabel()
    }
}
