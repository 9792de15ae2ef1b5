import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import RostEnums 1.0
import com.vorlane.style 1.0
import "../shared"

// Above the contact list: the title or the select-all box, and the sort menu.
Rectangle {
    id: header
    objectName: "contactsListHeader"

    property string labelText: ""
    property string labelId: ""
    property int listMode: RostEnums.AllContacts
    property bool enableCheckBox: false
    readonly property bool trashMode: listMode === RostEnums.DeletedContacts
    readonly property bool sortable: listMode === RostEnums.AllContacts || listMode === RostEnums.DeletedContacts
                                     || listMode === RostEnums.LabelFiltered
    property string sortText: "By first name"

    signal allContactsClicked(bool checked)

    height: 40
    color: "#FFFFFF"

    function setAllChecked(checked) {
        selectAllBox.checked = checked
    }

    // Read from the mode itself: this runs from onListModeChanged, before any
    // binding on the mode has been brought up to date.
    function resetSort() {
        sortText = listMode === RostEnums.DeletedContacts ? "By deleted date" : "By first name"
    }

    function title() {
        if (listMode === RostEnums.Favorites)
            return "Favorites"
        if (listMode === RostEnums.SearchResults)
            return "Results"
        if (listMode === RostEnums.LabelFiltered)
            return labelText
        return ""
    }

    // Menu items: the caption shown after the choice, the sort option, and whether
    // the item belongs to the trash.
    readonly property var allSortItems: [
        { text: "First name", caption: "By first name", option: RostEnums.SortByFirstName, trash: false },
        { text: "Last name", caption: "By last name", option: RostEnums.SortByLastName, trash: false },
        { text: "Company", caption: "By company", option: RostEnums.SortByCompany, trash: false },
        { text: "Recently added", caption: "By recently added", option: RostEnums.SortByRecentlyAdded, trash: false },
        { text: "Name", caption: "By name", option: RostEnums.SortByName, trash: true },
        { text: "Deleted date", caption: "By deleted date", option: RostEnums.SortByDeletedDate, trash: true }
    ]

    function sortBy(item) {
        sortText = item.caption
        if (listMode === RostEnums.LabelFiltered)
            contactsListModel.reorderedContactsList(labelId, item.option)
        else
            contactsListModel.reorderedContactsList(item.option)
    }

    onListModeChanged: resetSort()

    Connections {
        target: signalHub
        function onSetLabelName(labelName, labelApiId) {
            header.labelText = labelName
            header.labelId = labelApiId
        }
    }

    Connections {
        target: contactsListModel
        function onCurrentAccountIdChanged() {
            header.resetSort()
        }
    }

    Text {
        objectName: "listTitle"
        x: 16
        anchors.right: sortButton.left
        anchors.rightMargin: 8
        y: Math.round((parent.height - height) / 2)
        height: Math.ceil(implicitHeight)
        visible: !selectAllBox.visible
        text: header.title()
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: RostTextStyle.Subtitle
        color: "#333333"
    }

    FluCheckBox {
        id: selectAllBox
        objectName: "selectAllBox"
        x: 24
        y: Math.round((parent.height - height) / 2)
        visible: header.listMode === RostEnums.AllContacts || header.trashMode
        enabled: header.enableCheckBox
        text: header.trashMode ? "Select all" : "All contacts"
        font: RostTextStyle.Body14
        onClicked: header.allContactsClicked(checked)
    }

    FluTextButton {
        id: sortButton
        objectName: "sortButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: Math.round((parent.height - height) / 2)
        visible: header.sortable
        enabled: header.enableCheckBox
        text: header.sortText + " \u25BE"
        opensMenu: true
        Accessible.name: header.sortText
        Accessible.description: "Sort order"
        font: RostTextStyle.Body
        onClicked: sortMenu.get().openBelow(sortButton)
    }

    OnFirstUse {
        id: sortMenu
        parentItem: header
        file: "menus/RostSortMenu.qml"
    }
}
