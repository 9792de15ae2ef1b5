import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import FluentUI 1.0
import RostEnums 1.0
import com.vorlane.style 1.0

// The settings' account tab: every signed-in account, with add and remove.
Item {
    id: tab
    objectName: "accountManagerTab"
    implicitWidth: 500
    implicitHeight: content.implicitHeight

    // Row whose removal waits for the user's answer.
    property int pendingRemoval: -1

    function askRemoval(row) {
        pendingRemoval = row
        removeDialog.open()
    }

    function removeConfirmed() {
        var row = pendingRemoval
        pendingRemoval = -1
        if (row < 0 || !accountListModel)
            return
        if (accountListModel.removeAccount(row))
            signalHub.sendRemovedAccount(row)
    }

    ColumnLayout {
        id: content
        width: 500
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        Text {
            text: "Email accounts"
            textFormat: Text.PlainText
            font: RostTextStyle.Title
            color: "#1A1A1A"
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                Layout.fillWidth: true
                text: "View and manage all of your email accounts added into Rostella"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: RostTextStyle.Body
                color: "#616161"
            }
            FluFilledButton {
                objectName: "addAccountButton"
                text: "Add account"
                font: RostTextStyle.Body
                onClicked: signalHub.sendOpenAddAccount()
            }
        }

        Repeater {
            objectName: "accountRows"
            model: accountListModel
            delegate: Rectangle {
                objectName: "managedAccount:" + model.name
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                color: "#FFFFFF"
                border.color: "#EEEEEE"
                radius: 4
                FluIcon {
                    id: picture
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    svg: model.cloudId === RostEnums.OUTLOOK ? "qrc:/res/svg/outlook.svg" : "qrc:/res/svg/google.svg"
                }
                Column {
                    anchors.left: picture.right
                    anchors.leftMargin: 12
                    anchors.right: removeButton.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: RostTextStyle.isolated(model.name)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: RostTextStyle.Body14
                        color: "#1A1A1A"
                    }
                    Text {
                        objectName: "serviceName"
                        text: model.cloudId === RostEnums.OUTLOOK ? "Outlook" : "Gmail"
                        textFormat: Text.PlainText
                        font: RostTextStyle.Caption
                        color: "#808080"
                    }
                }
                FluButton {
                    id: removeButton
                    objectName: "removeAccountButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Remove"
                    // Which account, for screen readers: every row has a "Remove".
                    Accessible.description: model.name
                    font: RostTextStyle.Body
                    onClicked: tab.askRemoval(index)
                }
            }
        }
    }

    FluContentDialog {
        id: removeDialog
        objectName: "removeAccountDialog"
        title: "Remove account"
        message: "Are you sure you want to remove this account from this device?"
        negativeText: "No"
        positiveText: "Yes"
        buttonFlags: FluContentDialog.NegativeButton | FluContentDialog.PositiveButton
        onPositiveClicked: tab.removeConfirmed()
        onNegativeClicked: tab.pendingRemoval = -1
    }
}
