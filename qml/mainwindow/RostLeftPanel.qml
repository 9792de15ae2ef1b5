import QtQuick 2.15
import QtQuick.Controls 2.15
import com.vorlane.style 1.0
import "../accounts"
import "../shared"

// Accounts with the "Add Account" button on top, the account's tags below.
Rectangle {
    id: leftPanel
    color: "#f7f7f7"

    function accountListViewRef() {
        return accountList
    }

    function openAddAccountWindow(extraProperties) {
        return utils.openPopup("dialogs/RostAddAccount.qml", mainWindow,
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
            SplitView.minimumHeight: Math.min(accountList.implicitHeight, 400) + addAccountButton.implicitHeight + 10

            AccountListView {
                id: accountList
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: addAccountButton.top
            }
            RostAddButton {
                id: addAccountButton
                objectName: "addAccountRowButton"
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
            enabled: accountList.expansionAccountIndex >= 0
            ScreenSlot {
                id: labelSlot
                objectName: "labelBoxSlot"
                anchors.fill: parent
                file: "tags/RostContactLabelBox.qml"
            }
            FocusTaker {}
        }
    }
}
