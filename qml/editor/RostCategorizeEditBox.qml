import QtQuick 2.15
import "../menus"
import "../shared"

// The editor's label card: a chip per chosen label and "Tags" to choose more.
RostPropertyEditBox {
    id: card
    objectName: "labelsCard"

    readonly property alias chips: chipModel
    readonly property alias menu: labelMenu

    function indexOfLabel(groupId) {
        for (var i = 0; i < chipModel.count; ++i) {
            if (chipModel.get(i).groupId === groupId)
                return i
        }
        return -1
    }

    function addLabel(name, groupId) {
        if (indexOfLabel(groupId) < 0)
            chipModel.append({ "name": name, "groupId": groupId })
    }

    function removeLabel(groupId) {
        var i = indexOfLabel(groupId)
        if (i >= 0)
            chipModel.remove(i)
    }

    // Group ids of the chips, in the order they were added.
    function labelIds() {
        var ids = []
        for (var i = 0; i < chipModel.count; ++i)
            ids.push(chipModel.get(i).groupId)
        return ids
    }

    iconSource: "qrc:/res/svg/biaoqian.svg"
    addText: "Tags"
    addButtonName: "addTagsButton"
    onAddClicked: labelMenu.openBelow(addButton)

    ListModel {
        id: chipModel
    }

    Flow {
        objectName: "labelChips"
        width: parent.width
        spacing: 6
        visible: chipModel.count > 0
        Repeater {
            model: chipModel
            delegate: RostTagItem {
                objectName: "labelChip:" + model.name
                text: model.name
                showDelBtn: true
                onDeleteClicked: {
                    var id = model.groupId
                    labelMenu.unselectItem(id)
                    card.removeLabel(id)
                }
            }
        }
    }

    RostAddCategorizeMenu {
        id: labelMenu
        onLabelClicked: card.addLabel(labelName, groupId)
        onUnselectClick: card.removeLabel(groupId)
    }
}
