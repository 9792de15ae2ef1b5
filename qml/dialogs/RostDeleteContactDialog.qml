import QtQuick 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// Moves contacts to the trash after asking: one contact by name, several by count.
FluContentDialog {
    id: dialog
    objectName: "deleteContactDialog"

    property bool directDelete: false
    property int accountId: -1
    property var contactId
    property int deleteCount: 0
    property int contactIndex: -1
    property string contactName: ""
    // A request of this dialog is running; only its completion is taken.
    property bool waiting: false
    readonly property string deletedText: "Contacts deleted successfully."

    signal deleteFinished()

    title: deleteCount > 1 ? "Delete contacts?" : "Delete contact?"
    message: deleteCount > 1 ? "Do you want to delete %1 contacts?".arg(deleteCount)
                             : "Are you sure you want to delete the contact \"%1\"?".arg(RostTextStyle.isolated(contactName))
    titleFont: RostTextStyle.Title
    messageFont: RostTextStyle.Body14
    buttonFont: RostTextStyle.Body
    negativeText: "Cancel"
    positiveText: "Delete"
    stayOpenButtons: FluContentDialog.PositiveButton
    loading: waiting

    onPositiveClicked: {
        // The answer of an earlier delete, still on screen, would read as this one's.
        mainWindow.infoBar.removeText(deletedText)
        waiting = true
        var started = directDelete ? RostCloudServer.del_contact(accountId, String(contactId))
                                   : contactsListModel.delContacts(contactIndex, deleteCount > 1)
        // Refused at once: no completion will come.
        if (!started) {
            waiting = false
            mainWindow.showError("Failed to delete contacts.")
        }
    }

    Connections {
        target: RostCloudServer
        enabled: dialog.waiting
        function onOnDeletedContactComplated(errCode, errorMessage) {
            dialog.waiting = false
            if (errCode === 0) {
                mainWindow.showInfo(dialog.deletedText)
                dialog.deleteFinished()
                dialog.close()
                return
            }
            RostCloudServer.spdlog_msg("OnDeletedContactComplated ==>" + "Failed to delete contacts, errCode:" + errCode
                                       + ", errMsg:" + errorMessage)
            mainWindow.showError("Failed to delete contacts.", errorMessage)
        }
    }
}
