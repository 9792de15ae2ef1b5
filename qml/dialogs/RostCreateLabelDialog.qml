import QtQuick 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// Creates a label of the shown account, or renames one (renameMode). The
// dialog stays open, with the error, when the account refuses the change.
FluContentDialog {
    id: dialog
    objectName: "createLabelDialog"

    property bool renameMode: false
    property int renameTagIndex: -1
    property string defaultText: ""
    property string apiGroupId: ""
    property string newTag: ""
    // A request of this dialog is running; only its completion is taken.
    property bool waiting: false
    readonly property string action: renameMode ? "update" : "create"
    readonly property string failureText: renameMode ? "Failed to sync renamed  tags." : "Failed to sync new  tags."

    signal createdTagSuccess(string newTag)

    title: renameMode ? "Rename tag" : "Create tag"
    titleFont: RostTextStyle.Title
    buttonFont: RostTextStyle.Body
    negativeText: "Cancel"
    positiveText: "Save"
    stayOpenButtons: FluContentDialog.PositiveButton
    loading: waiting

    function tagName() {
        var box = contentLoader.item
        return box ? box.text : defaultText
    }

    function save() {
        var name = tagName()
        // A label needs a name: a blank one is never sent.
        if (name.trim().length === 0) {
            mainWindow.showError("The tag name cannot be empty.")
            return
        }
        newTag = name
        waiting = true
        var started = renameMode ? labelsListModel.renameLabel(renameTagIndex, newTag)
                                 : labelsListModel.createLabel(newTag)
        // Refused at once: no completion will come. (A local account's
        // completion may already have arrived and closed the dialog.)
        if (!started && waiting) {
            waiting = false
            mainWindow.showError(failureText)
        }
    }

    onPositiveClicked: save()
    onOpened: if (contentLoader.item) contentLoader.item.forceActiveFocus()

    contentDelegate: Component {
        FluTextBox {
            objectName: "tagNameBox"
            height: 38
            radius: 10
            focusBorderWidth: 2
            focusBorderColor: "#00639B"
            normalBorderColor: "#747775"
            placeholderText: "New tags"
            placeholderTextColor: "#7f7f7f"
            text: dialog.defaultText
            font: RostTextStyle.Body
            enabled: !dialog.waiting
            onAccepted: if (!dialog.waiting) dialog.save()
        }
    }

    Connections {
        target: RostCloudServer
        enabled: dialog.waiting
        function onOnManageLabelComplated(accountId, action, errCode, errorMessage) {
            if (action !== dialog.action)
                return
            dialog.waiting = false
            if (errCode !== 0) {
                RostCloudServer.spdlog_msg("ManageLabelComplated ==> errCode: " + errCode + ", action: " + action
                                           + ", errMsg: " + errorMessage)
                mainWindow.showError(dialog.failureText, errorMessage)
                return
            }
            if (dialog.renameMode) {
                dialog.close()
                mainWindow.showInfo("Tags updated  successfully.")
            } else {
                dialog.createdTagSuccess(dialog.newTag)
                dialog.close()
                mainWindow.showInfo("Tags created successfully.")
            }
        }
    }
}
