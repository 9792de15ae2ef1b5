import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import RostEnums 1.0
import com.vorlane.style 1.0
import "../shared"

// One account: a 50 px header (provider, address, update button, arrow) and, while
// it is the list's current row, its four list modes below.
Item {
    id: row
    objectName: "accountRow:" + emailName

    property int accountId: model.id
    property string emailName: model.name
    property int cloudId: model.cloudId
    readonly property bool isExpansion: ListView.isCurrentItem
    property int currentActiveButton: RostEnums.AllContacts
    property int conflictsCount: 0
    property bool isFirstClicked: true
    // Set by the list while this account's contacts are being fetched.
    property bool busy: false
    // Contact count per mode button (Favorites, AllContacts, MergeAndRevise, DeletedContacts); -1 hides it.
    property var contactsCounts: [-1, -1, -1, -1]

    readonly property int rowHeight: 50
    readonly property int expandedHeight: 220

    signal itemClicked()
    signal buttonActive(var contactsListMode)
    signal updateBtnClicked()

    width: ListView.view ? ListView.view.width : 300
    height: isExpansion ? expandedHeight : rowHeight
    clip: true

    function setConflictsCount(value) {
        conflictsCount = value > 0 ? value : 0
    }

    // Every mode's count as stored now: a change shown in one mode (a restore,
    // a merge, a delete) changes the others too. Counting reads every contact of
    // the account: not before the window's first frame.
    function refreshCounts() {
        if (accountId > 0 && firstFrame.shown)
            contactsCounts = accountListModel.contactCounts(accountId)
    }
    onIsExpansionChanged: {
        if (isExpansion)
            refreshCounts()
    }
    Connections {
        target: firstFrame
        function onShownChanged() {
            if (row.isExpansion)
                row.refreshCounts()
        }
    }

    function triggerFunctionButton() {
        if (currentActiveButton < 0)
            currentActiveButton = RostEnums.AllContacts
        buttonActive(currentActiveButton)
    }

    function lockContactsUpdate() {
        isFirstClicked = false
    }

    function allowGettingUpdatedContacts() {
        return isFirstClicked
    }

    function chooseMode(mode) {
        if (mode === currentActiveButton)
            return
        currentActiveButton = mode
        buttonActive(mode)
    }

    Rectangle {
        id: header
        objectName: "accountHeader"
        width: parent.width
        height: row.rowHeight
        color: row.isExpansion ? "#E8F1FB" : headerButton.hovered ? "#EEF3F8" : "transparent"

        // The whole header expands and collapses the account; screen readers
        // hear the address, and whether it is expanded.
        FluListRow {
            id: headerButton
            objectName: "accountHeaderArea"
            anchors.fill: parent
            text: row.emailName
            normalColor: "transparent"
            hoverColor: "transparent"
            pressColor: "transparent"
            selectedColor: "transparent"
            Accessible.role: Accessible.Button
            Accessible.checkable: true
            Accessible.checked: row.isExpansion
            Accessible.description: row.isExpansion ? "Expanded" : "Collapsed"
            onClicked: row.itemClicked()
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
        }

        FluIcon {
            id: providerPicture
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            svg: row.cloudId === RostEnums.OUTLOOK ? "qrc:/res/svg/outlook.svg" : "qrc:/res/svg/google.svg"
        }

        ElidedText {
            objectName: "accountEmail"
            anchors.left: providerPicture.right
            anchors.leftMargin: 10
            anchors.right: updateButton.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: RostTextStyle.isolated(row.emailName)
            font: RostTextStyle.Body14
            color: "#333333"
        }

        // Fetches the account's changes; spins while a fetch of this account runs.
        FluIconButton {
            id: updateButton
            objectName: "updateButton"
            property bool busy: row.busy
            anchors.right: arrow.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            radius: 15
            padding: 0
            text: "Update contacts"
            display: AbstractButton.IconOnly
            hoverColor: "#E1ECF8"
            pressColor: "#D5E3F2"
            // Stays in the Tab order while it spins: a click then does nothing.
            Accessible.description: row.busy ? "Updating" : ""
            onClicked: if (!row.busy) row.updateBtnClicked()
            contentItem: Item {
                FluIcon {
                    id: updatePicture
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    svg: "qrc:/res/svg/update.svg"
                    opacity: row.busy ? 0.6 : 1
                    RotationAnimation on rotation {
                        running: row.busy
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                        onStopped: updatePicture.rotation = 0
                    }
                }
            }
        }

        Item {
            id: arrow
            objectName: "accountArrow"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            Text {
                anchors.centerIn: parent
                text: "\u203A"
                font.pixelSize: 20
                color: "#666666"
                rotation: row.isExpansion ? 90 : 0
                Behavior on rotation {
                    enabled: FluTheme.animationEnabled
                    NumberAnimation { duration: 120 }
                }
            }
        }
    }

    Column {
        id: modes
        objectName: "accountModes"
        anchors.top: header.bottom
        anchors.topMargin: 5
        width: parent.width
        visible: row.isExpansion
        spacing: 0

        Repeater {
            model: [
                { mode: RostEnums.Favorites, text: "Favorites", name: "favoritesButton",
                  icon: "qrc:/res/svg/favorites.svg", iconOn: "qrc:/res/svg/favorites_selected.svg" },
                { mode: RostEnums.AllContacts, text: "All contacts", name: "allContactsButton",
                  icon: "qrc:/res/svg/contact.svg", iconOn: "qrc:/res/svg/contact_selected.svg" },
                { mode: RostEnums.MergeAndRevise, text: "Merge & fix", name: "mergeButton",
                  icon: "qrc:/res/svg/merge2.svg", iconOn: "qrc:/res/svg/merge1.svg" },
                { mode: RostEnums.DeletedContacts, text: "Trash", name: "trashButton",
                  icon: "qrc:/res/svg/deleted.svg", iconOn: "qrc:/res/svg/deleted_selected.svg" }
            ]
            delegate: FluListRow {
                id: modeButton
                objectName: modelData.name
                readonly property int count: modelData.mode === RostEnums.MergeAndRevise
                                             ? row.conflictsCount : row.contactsCounts[modelData.mode]
                width: modes.width
                height: 40
                text: modelData.text
                // One of the four is on: read as a choice among them.
                checked: row.currentActiveButton === modelData.mode
                normalColor: "transparent"
                hoverColor: "#EEF3F8"
                selectedColor: "#D6E7F9"
                pressColor: "#D6E7F9"
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.description: count < 0 ? ""
                                      : modelData.mode === RostEnums.MergeAndRevise ? count + " findings"
                                      : count + " contacts"
                onClicked: row.chooseMode(modelData.mode)

                Rectangle {
                    visible: modeButton.checked
                    width: 3
                    height: parent.height
                    color: "#0F6CBD"
                }
                FluIcon {
                    id: modePicture
                    x: 40
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    svg: modeButton.checked ? modelData.iconOn : modelData.icon
                }
                Text {
                    anchors.left: modePicture.right
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.text
                    textFormat: Text.PlainText
                    font: RostTextStyle.Body14
                    color: modeButton.checked ? "#0F6CBD" : "#333333"
                }
                // Contact count, or for "Merge & fix" the findings in a red badge.
                Text {
                    objectName: "modeCount"
                    visible: modelData.mode !== RostEnums.MergeAndRevise && modeButton.count !== -1
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: String(modeButton.count)
                    textFormat: Text.PlainText
                    font: RostTextStyle.Body
                    color: "#666666"
                }
                Rectangle {
                    objectName: "mergeBadge"
                    visible: modelData.mode === RostEnums.MergeAndRevise && modeButton.count !== 0
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    height: 18
                    width: Math.max(height, badgeText.implicitWidth + 10)
                    radius: height / 2
                    color: "#FF6767"
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: String(modeButton.count)
                        textFormat: Text.PlainText
                        font: RostTextStyle.Caption
                        color: "#FFFFFF"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
