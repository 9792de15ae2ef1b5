import QtQuick 2.15
import QtQuick.Controls 2.15
import RostEnums 1.0
import RoundedImage 1.0
import com.vorlane.style 1.0
import "../component"

// Accounts with the "Add Account" button on top, the account's tags below.
Rectangle {
    id: leftPanel
    color: "#f7f7f7"

    function accountListViewRef() {
        return accountSlot.item
    }

    function openAddAccountWindow(extraProperties) {
        return utils.openPopup("window/RostAddAccount.qml", mainWindow,
                               extraProperties === undefined ? { "reauthorize": false } : extraProperties)
    }

    Connections {
        target: signalHub
        function onReAuthorizationAccount(account, actionCode) {
            leftPanel.openAddAccountWindow({ "email": account, "action": actionCode, "reauthorize": true })
        }
        function onOpenAddAccountWindow() {
            leftPanel.openAddAccountWindow()
        }
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Vertical
        handle: Rectangle {
            implicitHeight: 2
            color: "#EEEEEE"
        }

        Item {
            id: accountsPart
            SplitView.fillHeight: true
            SplitView.minimumHeight: accountSlot.implicitHeight + addAccountButton.implicitHeight + 10

            ScreenSlot {
                id: accountSlot
                objectName: "accountListSlot"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: addAccountButton.top
                file: "accountList/AccountListView.qml"
                fallback: plainAccountList
            }
            RostAddButton {
                id: addAccountButton
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                btnText: "Add Account"
                onClicked: leftPanel.openAddAccountWindow()
            }
            FocusTaker {}
        }

        Item {
            SplitView.minimumHeight: 100
            SplitView.preferredHeight: 220
            enabled: accountSlot.item && accountSlot.item.expansionAccountIndex !== undefined
                     ? accountSlot.item.expansionAccountIndex >= 0 : true
            ScreenSlot {
                id: labelSlot
                objectName: "labelBoxSlot"
                anchors.fill: parent
                file: "window/RostContactLabelBox.qml"
            }
            FocusTaker {}
        }
    }

    // Stand-in account list while the full one is not in the bundle: one row per
    // account; a click shows that account's contacts.
    Component {
        id: plainAccountList
        ListView {
            id: list
            objectName: "plainAccountList"
            property int expansionAccountIndex: currentIndex
            property var expansionAccountId: -1
            function currentAccountId() { return expansionAccountId }
            clip: true
            currentIndex: -1
            model: accountListModel
            implicitHeight: Math.min(contentHeight, 250)
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                width: list.width
                height: 50
                color: ListView.isCurrentItem ? "#DDEFFF" : rowMouse.containsMouse ? "#EEF3F8" : "transparent"
                Image {
                    id: providerPicture
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    source: model.cloudId === 7 ? "qrc:/res/outlook.png" : "qrc:/res/google.png"
                    sourceSize: Qt.size(44, 44)
                }
                Text {
                    anchors.left: providerPicture.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: RostTextStyle.Body14
                    color: "#333333"
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        list.currentIndex = index
                        list.expansionAccountId = model.id
                        signalHub.sendContactsListMode(RostEnums.AllContacts)
                        if (contactsListModel)
                            contactsListModel.updateContactsList(model.id, RostEnums.AllContacts)
                        if (labelsListModel)
                            labelsListModel.updateLabelList(model.id, model.name)
                    }
                }
            }
        }
    }
}
