import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import FluentUI 1.0
import CloudServer 1.0
import RostEnums 1.0
import UrlHelper 1.0
import com.vorlane.style 1.0
import "../menus"
import "../shared"

// Imports a CSV or vCard file into the shown account, optionally putting every
// imported contact into one label: step 0 chooses the file, step 1 follows the
// engine's progress until it reports the end.
FluPopup {
    id: dialog
    objectName: "importContactsDialog"

    // The chosen file as a local path.
    property string importFilePath: ""
    // 0 choose the file, 1 importing.
    property int step: 0
    property int contactTotalCount: 0
    property int importedCount: 0
    property int failedImportCount: 0
    property string importContactsLabelName: ""
    property string importContactsLabelId: ""
    property bool importComplete: false
    // From the engine's report at the end: rows not imported and why, pictures
    // added, contacts whose creation the service never confirmed.
    property string skippedText: ""
    property string photosText: ""
    // Values the account's contacts could not hold.
    property string leftOutText: ""
    property string unknownText: ""
    // While the engine is being asked to start: a refused sign-in renewal
    // reported meanwhile explains a start that did not happen.
    property bool starting: false
    property bool authorizationFailed: false

    readonly property bool importing: step === 1 && !importComplete
    readonly property string importFileName: {
        var parts = importFilePath.split("/")
        return parts[parts.length - 1]
    }

    // Smaller only when the window is.
    width: Math.min(800, mainWindow.width - 40)
    height: Math.min(500, mainWindow.height - 40)
    radius: 8
    title: "Import contacts"
    // Escape is the close cross: while an import runs, it asks first.
    escapeCloses: false
    onEscapePressed: requestClose()

    // The file dialog's result (a file URL).
    function acceptFile(fileUrl) {
        var path = UrlHelper.toLocalFile(fileUrl)
        if (path.length > 0)
            importFilePath = path
    }

    function chooseLabel(labelName, groupId) {
        if (importContactsLabelId.length > 0 && importContactsLabelId !== groupId)
            labelMenu.unselectItem(importContactsLabelId)
        importContactsLabelName = labelName
        importContactsLabelId = groupId
    }

    function clearLabel() {
        labelMenu.unselectItem(importContactsLabelId)
        importContactsLabelName = ""
        importContactsLabelId = ""
    }

    // The message says why: what the file held that could not be imported.
    function nothingImported() {
        readReport()
        var report = RostCloudServer.importReport
        if (report.refused)
            mainWindow.showError(report.refused, report.file)
        else
            mainWindow.showError(contactTotalCount === 0 ? "No valid contact data found in the file."
                                                         : "An error occured while importing contacts.",
                                 skippedText)
        step = 0
    }

    function readReport() {
        var report = RostCloudServer.importReport
        var reasons = []
        if (report.skippedEmpty > 0)
            reasons.push(`${report.skippedEmpty} empty`)
        if (report.skippedUnreadable > 0)
            reasons.push(`${report.skippedUnreadable} unreadable`)
        if (report.skippedNoName > 0)
            reasons.push(`${report.skippedNoName} without a name, phone or e-mail`)
        skippedText = report.skipped > 0 ? `Skipped ${report.skipped}: ${reasons.join(", ")}.` : ""
        photosText = report.photos > 0 || report.photosFailed > 0
                ? `Photos added ${report.photos}, not added ${report.photosFailed}.` : ""
        leftOutText = mainWindow.utils.leftOutText(report.contactsShort, report.valuesLeftOut)
        unknownText = report.unknown > 0
                ? `${report.unknown} more may have been created: the service did not confirm them. `
                  + "Check the contacts before importing this file again." : ""
    }

    function startImport() {
        if (step !== 0 || importFilePath.length === 0)
            return
        contactTotalCount = 0
        importedCount = 0
        failedImportCount = 0
        skippedText = ""
        photosText = ""
        leftOutText = ""
        unknownText = ""
        importComplete = false
        authorizationFailed = false
        step = 1
        starting = true
        var total = RostCloudServer.import_contacts(contactsListModel.currentAccountId(), importFilePath,
                                                    importContactsLabelId)
        starting = false
        // Every contact of the file left out: the engine has already reported the end.
        if (importComplete)
            return
        if (total > 0) {
            contactTotalCount = total
            return
        }
        // Refused without a completion to come (no contacts in the file, an
        // unsupported file, no usable sign-in): nothing to wait for.
        importComplete = true
        if (authorizationFailed) {
            mainWindow.showError("An error occured while importing contacts.")
            step = 0
        } else {
            nothingImported()
        }
    }

    // The cross and Cancel: while an import runs, only after the user agrees to stop it.
    function requestClose() {
        if (importing)
            stopQuestion.open()
        else
            dialog.close()
    }

    function stopImport() {
        if (importing)
            RostCloudServer.cancel_import_contacts()
        dialog.close()
    }

    Connections {
        target: RostCloudServer
        function onOnImportProgress(total, current, failed) {
            if (!dialog.importing)
                return
            dialog.contactTotalCount = total
            dialog.importedCount = current
            dialog.failedImportCount = failed
        }
        function onOnImportCompleted(success, failed) {
            if (!dialog.importing)
                return
            dialog.importComplete = true
            // Progress reports carry no failures; the end has the final counts.
            dialog.importedCount = success
            dialog.failedImportCount = failed
            dialog.readReport()
            if (success === 0 && dialog.unknownText.length === 0) {
                dialog.nothingImported()
                return
            }
            contactsListModel.updateContactsList(contactsListModel.currentAccountId())
        }
        function onOnAuthorizedError(errorCode, actionCode, accountEmail) {
            if (dialog.starting && actionCode === RostEnums.ACTION_IMPORT_CONTACTS)
                dialog.authorizationFailed = true
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "importFileDialog"
        title: "Open"
        folder: UrlHelper.fromLocalFile(UrlHelper.downloadFolder())
        nameFilters: ["*.csv *.vcf"]
        selectExisting: true
        selectMultiple: false
        onAccepted: dialog.acceptFile(fileUrl)
    }

    RostAddCategorizeMenu {
        id: labelMenu
        onLabelClicked: dialog.chooseLabel(labelName, groupId)
        onUnselectClick: dialog.clearLabel()
    }

    FluContentDialog {
        id: stopQuestion
        objectName: "stopImportDialog"
        title: "Stop importing contacts?"
        message: "Closing the window will stop importing contacts. Are you sure you want to close?"
        negativeText: "Cancel"
        positiveText: "OK"
        titleFont: RostTextStyle.Subtitle
        messageFont: RostTextStyle.Body14
        onPositiveClicked: dialog.stopImport()
    }

    contentItem: Item {
        RostFileDialogSide {
            id: side
            // Left out when the file field would not fit beside it.
            visible: parent.width >= 640
            width: visible ? 300 : 0
            height: parent.height
            title: "Import contacts"
            paragraphs: ["You can import contacts from other email apps using a comma separated values file (CSV). For best results, make sure that the file has UTF-8 encoding.",
                         "For example, export your contacts from Gmail in CSV format and then import them into Outlook.",
                         "The contacts you import will not overwrite any of your existing contacts."]
        }

        // Step 0: the file and the label.
        Column {
            objectName: "importStep0"
            visible: dialog.step === 0
            x: side.width + 36
            y: 40
            width: parent.width - x - 36
            spacing: 12

            Text {
                text: "Upload your contacts file"
                textFormat: Text.PlainText
                font: RostTextStyle.Title
                color: "#1A1A1A"
            }
            Row {
                spacing: 10
                FluTextBox {
                    objectName: "importFileName"
                    width: Math.min(300, parent.parent.width - browseButton.width - parent.spacing)
                    readOnly: true
                    cleanEnabled: false
                    Accessible.name: "Contacts file"
                    text: RostTextStyle.isolated(dialog.importFileName)
                    font: RostTextStyle.Body14
                }
                FluButton {
                    id: browseButton
                    objectName: "importBrowseButton"
                    text: "Browse"
                    font: RostTextStyle.Body14
                    onClicked: fileDialog.open()
                }
            }
            Row {
                spacing: 8
                height: 32
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Optional: "
                    textFormat: Text.PlainText
                    font: RostTextStyle.Body14
                    color: "#424242"
                }
                FluButton {
                    id: labelButton
                    objectName: "importLabelButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: dialog.importContactsLabelId.length === 0
                    font: RostTextStyle.Body14
                    text: "Label"
                    opensMenu: true
                    contentItem: Row {
                        spacing: 6
                        FluIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            svg: "qrc:/res/svg/add_blue.svg"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: labelButton.text
                            textFormat: Text.PlainText
                            font: labelButton.font
                            color: "#0F6CBC"
                        }
                    }
                    onClicked: labelMenu.openBelow(labelButton)
                }
                RostTagItem {
                    objectName: "importLabelChip"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: dialog.importContactsLabelId.length > 0
                    text: dialog.importContactsLabelName
                    showDelBtn: true
                    onDeleteClicked: dialog.clearLabel()
                }
                FluIconButton {
                    id: editLabel
                    objectName: "importLabelEdit"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: dialog.importContactsLabelId.length > 0
                    width: 18
                    height: 18
                    padding: 0
                    iconSize: 18
                    iconSource: "qrc:/res/svg/edit.svg"
                    text: "Change label"
                    display: AbstractButton.IconOnly
                    opensMenu: true
                    hoverColor: "transparent"
                    pressColor: "transparent"
                    onClicked: labelMenu.openBelow(editLabel)
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: Qt.PointingHandCursor
                    }
                }
            }
        }

        // Step 1: the progress, then the final figures.
        Column {
            objectName: "importStep1"
            visible: dialog.step === 1
            x: side.width + 36
            y: 40
            width: parent.width - x - 36
            spacing: 16

            Text {
                objectName: "importHeading"
                text: dialog.importComplete ? "Import finished" : "Importing"
                textFormat: Text.PlainText
                font: RostTextStyle.Title
                color: "#1A1A1A"
            }
            Text {
                objectName: "importProgressText"
                width: parent.width
                text: `Imported ${dialog.importedCount} of ${dialog.contactTotalCount} contacts, failed ${dialog.failedImportCount}. `
                textFormat: Text.PlainText
                font: RostTextStyle.Body14
                color: "#424242"
                wrapMode: Text.Wrap
            }
            Repeater {
                model: [["importSkippedText", dialog.skippedText], ["importLeftOutText", dialog.leftOutText],
                    ["importPhotosText", dialog.photosText], ["importUnknownText", dialog.unknownText]]
                Text {
                    objectName: modelData[0]
                    width: parent.width
                    visible: text.length > 0
                    text: modelData[1]
                    textFormat: Text.PlainText
                    font: RostTextStyle.Body14
                    color: "#424242"
                    wrapMode: Text.Wrap
                }
            }
            FluProgressBar {
                objectName: "importProgressBar"
                width: Math.min(400, parent.width)
                showText: true
                // A run that found nothing to send has a total of 0.
                value: dialog.contactTotalCount > 0 ? Math.min(1, dialog.importedCount / dialog.contactTotalCount) : 0
            }
        }

        Row {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 28
            spacing: 12
            FluFilledButton {
                objectName: "importButton"
                width: 110
                visible: dialog.step === 0
                enabled: dialog.importFilePath.length > 0
                text: "Import"
                font: RostTextStyle.Body14
                onClicked: dialog.startImport()
            }
            FluButton {
                objectName: "importCancelButton"
                width: 110
                // Nothing is left to cancel once the import has ended.
                text: dialog.step === 1 && dialog.importComplete ? "Close" : "Cancel"
                font: RostTextStyle.Body14
                onClicked: dialog.requestClose()
            }
        }

        // Last in the Tab order.
        RostDialogCloseButton {
            objectName: "importClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 12
            onClicked: dialog.requestClose()
        }
    }
}
