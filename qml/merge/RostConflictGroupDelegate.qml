import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// One finding: its contacts and the actions its kind allows. Screen readers
// hear it as a group named by its contacts.
Rectangle {
    id: card
    Accessible.role: Accessible.Grouping
    Accessible.name: groupName
    property var contactGroupPtr: null
    property int groupTypeId: 0
    property int row: -1
    readonly property int groupSize: contactGroupPtr ? contactGroupPtr.contactCount() : 0
    readonly property string groupName: {
        var names = []
        for (var i = 0; i < groupSize; ++i) {
            var n = contactGroupPtr.contactName(i)
            if (n && String(n).trim().length > 0)
                names.push(String(n).trim())
        }
        return names.length > 0 ? names.join(", ") : (groupSize === 1 ? "1 contact" : groupSize + " contacts")
    }
    // Set by the list: this group's merge runs / some merge runs.
    property bool merging: false
    property bool mergeBusy: false
    property bool editorAvailable: false
    property bool deleteAvailable: false

    // The actions run in the right panel, which outlives the card: a merge or
    // an ignore removes the card before its outcome is known.
    signal ignoreRequested()
    signal mergeRequested()
    signal editRequested(int contactIndex)
    signal deleteRequested()
    signal allowRequested()

    readonly property bool isDuplicateKind: groupTypeId === 1 || groupTypeId === 2 || groupTypeId === 9
                                            || groupTypeId === 10
    readonly property int columns: width < 400 || groupSize === 1 ? 1 : 2

    visible: groupSize > 0
    implicitHeight: visible ? content.implicitHeight + 32 : 0
    radius: 8
    color: "#FFFFFF"
    border.color: "#E5E5E5"

    Column {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 14

        Grid {
            id: grid
            width: parent.width
            columns: card.columns
            columnSpacing: 10
            rowSpacing: 10
            Repeater {
                model: card.groupSize
                delegate: RostConflictContactDelegate {
                    objectName: "groupContact:" + index
                    width: (grid.width - (grid.columns - 1) * grid.columnSpacing) / grid.columns
                    contactGroupPtr: card.contactGroupPtr
                    contactIndex: index
                    editable: card.editorAvailable
                    onEditRequested: card.editRequested(index)
                }
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 10
            FluButton {
                objectName: "ignoreButton"
                enabled: !card.mergeBusy
                text: "Ignore"
                font: RostTextStyle.Body
                onClicked: card.ignoreRequested()
            }
            FluButton {
                objectName: "editButton"
                visible: !card.isDuplicateKind
                enabled: card.editorAvailable
                text: "Edit"
                font: RostTextStyle.Body
                onClicked: card.editRequested(0)
            }
            FluButton {
                objectName: "deleteButton"
                visible: card.groupTypeId === 3 || card.groupTypeId === 4
                enabled: card.deleteAvailable
                text: "Delete"
                font: RostTextStyle.Body
                onClicked: card.deleteRequested()
            }
            FluButton {
                objectName: "allowButton"
                visible: card.groupTypeId === 11 || card.groupTypeId === 12
                text: card.groupTypeId === 11 ? "Add to allowed prefixes list" : "Add to allowed suffixes list"
                font: RostTextStyle.Body
                onClicked: card.allowRequested()
            }
            FluLoadingButton {
                objectName: "mergeGroupButton"
                visible: card.isDuplicateKind
                enabled: !card.mergeBusy
                loading: card.merging
                text: "Merge"
                font: RostTextStyle.Body
                onClicked: card.mergeRequested()
            }
        }
    }
}
