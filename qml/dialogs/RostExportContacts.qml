import QtQuick 2.15
import FluentUI 1.0
import CloudServer 1.0
import FileHelper 1.0
import RostEnums 1.0
import UrlHelper 1.0
import com.vorlane.style 1.0

// Exports all or the ticked contacts of the shown account to a CSV, XLSX or
// vCard file in the download folder, then says where the file went.
FluPopup {
    id: dialog
    objectName: "exportContactsDialog"

    property int exportFileType: RostEnums.FILE_TYPE_CSV
    property int exportCsvPlatform: RostEnums.PLATFORM_GOOGLE
    property int selectedContactsCount: 0
    // 0 all contacts, 1 the ticked ones.
    property int exportMode: 0
    // Until a layout is picked, CSV files take the Google one and XLSX files the General one.
    property bool platformChosen: false
    property bool exporting: false

    readonly property string fileTypeText: fileTypeName(exportFileType)
    readonly property bool platformShown: exportFileType !== RostEnums.FILE_TYPE_VCARD

    // Smaller only when the window is.
    width: Math.min(800, mainWindow.width - 40)
    height: Math.min(500, mainWindow.height - 40)
    radius: 8
    title: "Export contacts"

    FileHelper { id: files }

    function fileTypeName(type) {
        if (type === RostEnums.FILE_TYPE_XLSX)
            return "XLSX"
        if (type === RostEnums.FILE_TYPE_VCARD)
            return "vCard"
        return "CSV"
    }

    function platformName(platform) {
        switch (platform) {
        case RostEnums.PLATFORM_BASE: return "General"
        case RostEnums.PLATFORM_GOOGLE: return "Google"
        case RostEnums.PLATFORM_OUTLOOK: return "Outlook"
        case RostEnums.PLATFORM_shutterfly: return "Shutterfly"
        case RostEnums.PLATFORM_YAHOO: return "Yahoo"
        case RostEnums.PLATFORM_APPLE: return "Apple"
        }
        return ""
    }

    function fileExtension(type) {
        if (type === RostEnums.FILE_TYPE_CSV)
            return ".csv"
        if (type === RostEnums.FILE_TYPE_VCARD)
            return ".vcf"
        if (type === RostEnums.FILE_TYPE_XLSX)
            return ".xlsx"
        return ""
    }

    function chooseMode(mode) {
        if (mode === 1 && selectedContactsCount <= 0) {
            mainWindow.showError("No contacts selected.")
            return
        }
        exportMode = mode
    }

    function chooseFileType(type) {
        exportFileType = type
        if (!platformChosen)
            exportCsvPlatform = type === RostEnums.FILE_TYPE_XLSX ? RostEnums.PLATFORM_BASE : RostEnums.PLATFORM_GOOGLE
    }

    function choosePlatform(platform) {
        platformChosen = true
        exportCsvPlatform = platform
    }

    // "contacts" with the type's extension, or with "_1", "_2", ... before it
    // while that name is taken in the folder.
    function freeFileName(folder, extension) {
        var name = "contacts" + extension
        for (var n = 1; files.fileExists(folder + "/" + name); ++n)
            name = "contacts_" + n + extension
        return name
    }

    function exportContacts() {
        if (exporting)
            return
        var extension = fileExtension(exportFileType)
        if (extension.length === 0) {
            RostCloudServer.spdlog_msg("Unsupported file type")
            return
        }
        var folder = UrlHelper.downloadFolder()
        var path = folder + "/" + freeFileName(folder, extension)
        exporting = true
        var written = contactsListModel.exportContacts(exportMode === 1, exportCsvPlatform, exportFileType, path)
        exporting = false
        if (!written) {
            RostCloudServer.spdlog_msg("Failed to export contacts")
            mainWindow.showError("Failed to export contacts.", RostCloudServer.exportFailureReason())
            return
        }
        var count = exportMode === 1 ? selectedContactsCount
                                     : accountListModel.contactCounts(contactsListModel.currentAccountId())[1]
        // The message outlives the dialog: its action keeps what it needs.
        var common = utils
        mainWindow.showInfoAction("Exported " + count + (count === 1 ? " contact to " : " contacts to ") + path, "",
                                  "Show in folder", function() { common.showInFolder(path) })
        dialog.close()
    }

    contentItem: Item {
        RostFileDialogSide {
            id: side
            // Left out when the choices would not fit beside it.
            visible: parent.width >= 640
            width: visible ? 300 : 0
            height: parent.height
            title: "Export contacts"
            paragraphs: ["You can export your contacts and import them into other email applications, such as Gmail and Outlook.",
                         "Exporting your contacts creates a comma separated values file (CSV) that you can use to upload your contacts to the other app."]
        }

        Column {
            x: side.width + 36
            y: 40
            width: parent.width - x - 36
            spacing: 10

            Text {
                objectName: "exportQuestion"
                width: parent.width
                text: "Which contacts do you want to export?"
                textFormat: Text.PlainText
                font: RostTextStyle.Title
                color: "#1A1A1A"
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 8 }
            Text {
                text: "Contacts from this folder:"
                textFormat: Text.PlainText
                font: RostTextStyle.Body14
                color: "#424242"
            }
            RostDropDownButton {
                id: modeButton
                objectName: "exportModeButton"
                caption: "Contacts from this folder"
                text: dialog.exportMode === 1 ? "Selected contacts (" + dialog.selectedContactsCount + ")"
                                              : "All contacts"
                onClicked: modeMenu.openBelow(modeButton)
            }
            Item { width: 1; height: 4 }
            Text {
                text: "Export as:"
                textFormat: Text.PlainText
                font: RostTextStyle.Body14
                color: "#424242"
            }
            RostDropDownButton {
                id: typeButton
                objectName: "exportTypeButton"
                caption: "Export as"
                text: dialog.fileTypeText
                onClicked: typeMenu.openBelow(typeButton)
            }
            Item { width: 1; height: 4; visible: dialog.platformShown }
            Text {
                objectName: "exportPlatformCaption"
                visible: dialog.platformShown
                text: "Export " + dialog.fileTypeText + " platform:"
                textFormat: Text.PlainText
                font: RostTextStyle.Body14
                color: "#424242"
            }
            RostDropDownButton {
                id: platformButton
                objectName: "exportPlatformButton"
                caption: "Export " + dialog.fileTypeText + " platform"
                visible: dialog.platformShown
                text: dialog.platformName(dialog.exportCsvPlatform) + " " + dialog.fileTypeText
                onClicked: platformMenu.openBelow(platformButton)
            }
        }

        Row {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 28
            spacing: 12
            FluLoadingButton {
                objectName: "exportButton"
                width: 110
                text: "Export"
                font: RostTextStyle.Body14
                loading: dialog.exporting
                onClicked: dialog.exportContacts()
            }
            FluButton {
                objectName: "exportCancelButton"
                width: 110
                text: "Cancel"
                font: RostTextStyle.Body14
                onClicked: dialog.close()
            }
        }

        // Last in the Tab order.
        RostDialogCloseButton {
            objectName: "exportClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 12
            onClicked: dialog.close()
        }
    }

    FluMenu {
        id: modeMenu
        objectName: "exportModeMenu"
        title: modeButton.caption
        itemFont: RostTextStyle.Body
        width: modeButton.width
        FluMenuItem {
            objectName: "exportModeAll"
            text: "All contacts"
            onTriggered: dialog.chooseMode(0)
        }
        FluMenuItem {
            objectName: "exportModeSelected"
            text: "Selected contacts (" + dialog.selectedContactsCount + ")"
            onTriggered: dialog.chooseMode(1)
        }
    }

    component FileTypeItem: FluMenuItem {
        property int fileType
        objectName: "exportType:" + text
        text: dialog.fileTypeName(fileType)
        onTriggered: dialog.chooseFileType(fileType)
    }

    FluMenu {
        id: typeMenu
        objectName: "exportTypeMenu"
        title: typeButton.caption
        itemFont: RostTextStyle.Body
        width: typeButton.width
        FileTypeItem { fileType: RostEnums.FILE_TYPE_CSV }
        FileTypeItem { fileType: RostEnums.FILE_TYPE_XLSX }
        FileTypeItem { fileType: RostEnums.FILE_TYPE_VCARD }
    }

    component PlatformItem: FluMenuItem {
        property int platform
        objectName: "exportPlatform:" + dialog.platformName(platform)
        text: dialog.platformName(platform) + " " + dialog.fileTypeText
        onTriggered: dialog.choosePlatform(platform)
    }

    FluMenu {
        id: platformMenu
        objectName: "exportPlatformMenu"
        title: platformButton.caption
        itemFont: RostTextStyle.Body
        width: platformButton.width
        PlatformItem { platform: RostEnums.PLATFORM_GOOGLE }
        PlatformItem { platform: RostEnums.PLATFORM_OUTLOOK }
        PlatformItem { platform: RostEnums.PLATFORM_shutterfly }
        PlatformItem { platform: RostEnums.PLATFORM_YAHOO }
        PlatformItem { platform: RostEnums.PLATFORM_APPLE }
        PlatformItem { platform: RostEnums.PLATFORM_BASE }
    }
}
