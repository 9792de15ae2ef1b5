import QtQuick 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// Deletes a label of the shown account after asking; the contacts stay.
FluContentDialog {
    id: dialog
    objectName: "deleteLabelDialog"

    property int index: -1
    property string tagName: ""
    property bool waiting: false

    title: "Delete Tag?"
    message: `Do you want to delete the tag "${tagName}"? `
    titleFont: RostTextStyle.Title
    messageFont: RostTextStyle.Body14
    buttonFont: RostTextStyle.Body
    negativeText: "Cancel"
    positiveText: "Delete"
    stayOpenButtons: FluContentDialog.PositiveButton
    loading: waiting

    onPositiveClicked: {
        waiting = true
        // Refused at once: no completion will come.
        if (!labelsListModel.delLabel(index) && waiting) {
            waiting = false
            mainWindow.showError("Failed to sync deleted tags.")
        }
    }

    Connections {
        target: RostCloudServer
        enabled: dialog.waiting
        function onOnManageLabelComplated(accountId, action, errCode, errorMessage) {
            if (action !== "delete")
                return
            dialog.waiting = false
            if (errCode !== 0) {
                RostCloudServer.spdlog_msg("ManageLabelComplated ==> errCode: " + errCode + ", action: " + action
                                           + ", errMsg: " + errorMessage)
                mainWindow.showError("Failed to sync deleted tags.", errorMessage)
                return
            }
            mainWindow.showInfo("Tag deleted successfully.")
            dialog.close()
        }
    }
}
