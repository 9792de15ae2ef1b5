import QtQuick 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// Several deleted contacts selected: their count, and the progress of a restore.
Rectangle {
    id: view
    objectName: "deletedInfoView"

    property int count: 0
    property int currentProgress: 0
    property int failedCount: 0
    property bool restoring: false
    // What the restore could not keep (the engine says so before the end).
    property string leftOutText: ""

    color: "#FFFFFF"

    Connections {
        target: signalHub
        function onStartRestoreContacts() {
            view.currentProgress = 0
            view.failedCount = 0
            view.leftOutText = ""
            view.restoring = true
        }
    }

    Connections {
        target: RostCloudServer
        function onOnRestoryProgress(total, current, failed) {
            view.restoring = true
            view.currentProgress = current
            view.failedCount = failed
        }
        function onOnValuesLeftOut(accountId, contacts, values) {
            if (view.restoring)
                view.leftOutText = mainWindow.utils.leftOutText(contacts, values)
        }
        function onOnRestoryCompleted(success, failed) {
            if (success > 0)
                mainWindow.showInfo(`Contacts restored successfully, ${failed} failed.`, view.leftOutText)
            else
                mainWindow.showError("Failed to restore contacts.")
            view.restoring = false
            view.leftOutText = ""
        }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 400)
        spacing: 20

        Text {
            objectName: "deletedInfoText"
            width: parent.width
            text: view.restoring ? `Restoring  contacts: ${view.currentProgress}/${view.count}. `
                                 : view.count <= 1 ? `${view.count} contact selected` : `${view.count} contacts selected`
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: RostTextStyle.TitleLarge
            color: "#424242"
        }

        FluProgressBar {
            objectName: "restoreProgressBar"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(300, parent.width)
            visible: view.restoring
            indeterminate: view.currentProgress === 0
            value: view.count > 0 ? Math.min(1, view.currentProgress / view.count) : 0
        }
    }
}
