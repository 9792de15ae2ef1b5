import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// Deletes contacts from the trash for good, after asking.
FluContentDialog {
    id: dialog
    objectName: "clearTrashDialog"

    property int deleteCount: 0
    property int contactIndex: -1

    title: "Delete"
    message: "Are you sure you want to delete the selected contacts? Please note that once deleted, they are permanently removed and cannot be recovered locally."
    titleFont: RostTextStyle.Title
    messageFont: RostTextStyle.Body14
    buttonFont: RostTextStyle.Body
    negativeText: "Cancel"
    positiveText: "Delete"
    stayOpenButtons: FluContentDialog.PositiveButton

    readonly property string deletedText: "Contacts deleted successfully."

    onPositiveClicked: {
        // The answer of an earlier delete, still on screen, would read as this one's.
        mainWindow.infoBar.removeText(deletedText)
        if (contactsListModel.clearTrash(contactIndex, deleteCount > 1)) {
            mainWindow.showInfo(deletedText)
            close()
        } else {
            mainWindow.showError("Failed to delete contacts.")
        }
    }
}
