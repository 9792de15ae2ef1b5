import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// Name order and the default account.
Item {
    id: tab
    objectName: "generalTab"

    readonly property int nameRole: 257
    property var settings: RostCloudServer.getCategorySettings("General")

    function rowOfEmail(email) {
        if (!accountListModel)
            return -1
        for (var i = 0; i < accountListModel.rowCount(); ++i) {
            if (accountListModel.data(accountListModel.index(i, 0), nameRole) === email)
                return i
        }
        return -1
    }

    function store(key, value) {
        if (RostCloudServer.updateSetting("General", key, value))
            return true
        mainWindow.showError("Failed to save settings.")
        return false
    }

    function chooseNameOrder(index) {
        store("show_first_name", index)
        if (contactsListModel)
            contactsListModel.refresh()
    }

    function chooseDefaultAccount(row) {
        var email = accountListModel.data(accountListModel.index(row, 0), nameRole)
        if (!email)
            return
        store("default_account", email)
        // The default account moves to the top of the list.
        accountListModel.updateAccountList()
        accountBox.currentIndex = Math.max(0, rowOfEmail(email))
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 10
        spacing: 14

        Text {
            text: "Show First Name"
            textFormat: Text.PlainText
            font: RostTextStyle.Title
            color: "#333333"
        }
        Row {
            spacing: 30
            ButtonGroup {
                id: nameOrder
            }
            FluRadioButton {
                objectName: "beforeLastName"
                text: "Before last name"
                font: RostTextStyle.Body14
                ButtonGroup.group: nameOrder
                checked: Number(tab.settings["show_first_name"]) !== 1
                onToggled: if (checked) tab.chooseNameOrder(0)
            }
            FluRadioButton {
                objectName: "followingLastName"
                text: "Following last name"
                font: RostTextStyle.Body14
                ButtonGroup.group: nameOrder
                checked: Number(tab.settings["show_first_name"]) === 1
                onToggled: if (checked) tab.chooseNameOrder(1)
            }
        }

        Item {
            width: 1
            height: 10
        }

        Text {
            text: "Default Account"
            textFormat: Text.PlainText
            font: RostTextStyle.Title
            color: "#333333"
        }
        FluComboBox {
            id: accountBox
            objectName: "defaultAccountBox"
            width: 320
            font: RostTextStyle.Body14
            model: accountListModel
            textRole: "name"
            Accessible.name: "Default Account"
            Component.onCompleted: currentIndex = Math.max(0, tab.rowOfEmail(String(tab.settings["default_account"])))
            onActivated: tab.chooseDefaultAccount(index)
        }
    }
}
