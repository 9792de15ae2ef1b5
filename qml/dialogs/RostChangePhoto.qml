import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import Qt.labs.settings 1.1
import Qt.labs.platform 1.1 as Platform
import FluentUI 1.0
import CloudServer 1.0
import UrlHelper 1.0
import com.vorlane.style 1.0

// Crops a picture file to a square and uploads it as the contact's photo.
// What is inside the frame is sent, without the frame's border. While a
// transfer runs the dialog cannot be closed and Apply cannot start another.
FluPopup {
    id: dialog
    objectName: "changePhotoDialog"

    // File URL of the chosen picture.
    property string photoFilePath: ""
    property var accountId
    property var contactId
    property var cloudId
    property bool transferring: false
    readonly property bool pictureReady: photoFilePath.length > 0 && picture.status === Image.Ready

    signal updatePhotoPath(string source)

    width: 510
    height: 500
    radius: 8
    title: "Change photo"
    escapeCloses: !transferring

    Settings {
        id: settings
        // A local path; the user's Downloads folder until a picture was chosen.
        property string lastFolder: UrlHelper.toLocalFile(
                                        Platform.StandardPaths.writableLocation(Platform.StandardPaths.DownloadLocation))
    }

    // The file dialog's result (a file URL, and the folder it was chosen in).
    function acceptFile(fileUrl, folderUrl) {
        var path = UrlHelper.toLocalFile(fileUrl)
        if (path.length === 0)
            return
        if (folderUrl !== undefined) {
            var folder = UrlHelper.toLocalFile(folderUrl)
            if (folder.length > 0)
                settings.lastFolder = folder
        }
        cropArea.offsetX = 0
        cropArea.offsetY = 0
        photoFilePath = String(UrlHelper.fromLocalFile(path))
    }

    function cacheFilePath() {
        var data = UrlHelper.toLocalFile(Platform.StandardPaths.writableLocation(Platform.StandardPaths.AppDataLocation))
        return data.length > 0 ? data + "/cache/screenshot.png" : ""
    }

    function fail(detail) {
        transferring = false
        mainWindow.showError("Failed to apply contact profile picture.", detail === undefined ? "" : detail)
    }

    function apply() {
        if (transferring || !pictureReady)
            return
        transferring = true
        var grabbing = cropArea.grabToImage(function(result) {
            var path = dialog.cacheFilePath()
            if (path.length === 0 || !result.saveToFile(path)) {
                dialog.fail("The cropped picture could not be saved.")
                return
            }
            if (!RostCloudServer.set_contact_photo(dialog.accountId, path, String(dialog.cloudId))) {
                dialog.fail()
                return
            }
            var newPath = RostCloudServer.download_contact_photo(dialog.accountId, dialog.contactId)
            if (newPath.length === 0)
                newPath = RostCloudServer.get_contact_photo(dialog.accountId, dialog.contactId)
            dialog.transferring = false
            dialog.updatePhotoPath(newPath.length > 0 ? newPath : path)
            contactsListModel.reloadContactById(dialog.contactId)
            mainWindow.showInfo("Contact profile picture applied successfully.")
            dialog.close()
        })
        if (!grabbing)
            fail("The cropped picture could not be saved.")
    }

    FileDialog {
        id: fileDialog
        title: "Open"
        folder: UrlHelper.fromLocalFile(settings.lastFolder)
        nameFilters: ["*.png *.jpg *.jpeg *.jpeg *.gif"]
        selectExisting: true
        selectMultiple: false
        onAccepted: dialog.acceptFile(fileUrl, folder)
    }

    contentItem: Item {
        Text {
            objectName: "changePhotoTitle"
            x: 24
            y: 18
            text: dialog.title
            textFormat: Text.PlainText
            font: RostTextStyle.Title
            color: "#1A1A1A"
        }

        FluButton {
            objectName: "uploadPhotoButton"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 62
            text: "Upload a new photo"
            font: RostTextStyle.Body
            enabled: !dialog.transferring
            onClicked: fileDialog.open()
        }

        // The frame: its border is drawn around the crop area, not in it.
        Rectangle {
            id: frame
            FluFocusRing {
                target: cropArea
                spread: 0
                radius: 0
            }
            objectName: "cropFrame"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 110
            width: 260
            height: 260
            color: "#F3F3F3"
            border.width: 2
            border.color: "#90C0E4"

            Item {
                id: cropArea
                objectName: "cropArea"
                x: 2
                y: 2
                width: 256
                height: 256
                clip: true

                property real offsetX: 0
                property real offsetY: 0
                readonly property real naturalWidth: picture.implicitWidth
                readonly property real naturalHeight: picture.implicitHeight
                // The shorter side fills the area.
                readonly property real fill: naturalWidth > 0 && naturalHeight > 0
                                             ? Math.max(width / naturalWidth, height / naturalHeight) : 1
                readonly property real shownWidth: naturalWidth * fill
                readonly property real shownHeight: naturalHeight * fill
                readonly property bool dragsHorizontally: shownWidth > width
                readonly property real maxOffsetX: Math.max(0, (shownWidth - width) / 2)
                readonly property real maxOffsetY: Math.max(0, (shownHeight - height) / 2)

                // The arrow keys move the picture as a drag does, 8 px a press.
                function moveBy(dx, dy) {
                    if (dragsHorizontally)
                        offsetX = Math.max(-maxOffsetX, Math.min(maxOffsetX, offsetX + dx))
                    else
                        offsetY = Math.max(-maxOffsetY, Math.min(maxOffsetY, offsetY + dy))
                }
                activeFocusOnTab: dialog.pictureReady && !dialog.transferring
                Accessible.role: Accessible.Graphic
                Accessible.name: "Photo in the frame"
                Accessible.description: "The arrow keys move the photo in the frame"
                Accessible.focusable: activeFocusOnTab
                Keys.onPressed: {
                    var step = 8
                    event.accepted = true
                    if (event.key === Qt.Key_Left)
                        moveBy(-step, 0)
                    else if (event.key === Qt.Key_Right)
                        moveBy(step, 0)
                    else if (event.key === Qt.Key_Up)
                        moveBy(0, -step)
                    else if (event.key === Qt.Key_Down)
                        moveBy(0, step)
                    else
                        event.accepted = false
                }

                Image {
                    id: picture
                    objectName: "cropPicture"
                    source: dialog.photoFilePath
                    cache: false
                    smooth: true
                    mipmap: true
                    fillMode: Image.Stretch
                    width: cropArea.shownWidth
                    height: cropArea.shownHeight
                    x: (cropArea.width - width) / 2 + cropArea.offsetX
                    y: (cropArea.height - height) / 2 + cropArea.offsetY
                    onStatusChanged: {
                        if (status === Image.Error)
                            mainWindow.showError("Failed to apply contact profile picture.",
                                                 "The file is not a picture that can be shown.")
                    }
                }

                MouseArea {
                    objectName: "cropDragArea"
                    anchors.fill: parent
                    enabled: dialog.pictureReady && !dialog.transferring
                    cursorShape: cropArea.dragsHorizontally ? Qt.SizeHorCursor : Qt.SizeVerCursor
                    property real lastX: 0
                    property real lastY: 0
                    onPressed: {
                        lastX = mouse.x
                        lastY = mouse.y
                    }
                    onPositionChanged: {
                        if (cropArea.dragsHorizontally)
                            cropArea.offsetX = Math.max(-cropArea.maxOffsetX,
                                                        Math.min(cropArea.maxOffsetX, cropArea.offsetX + mouse.x - lastX))
                        else
                            cropArea.offsetY = Math.max(-cropArea.maxOffsetY,
                                                        Math.min(cropArea.maxOffsetY, cropArea.offsetY + mouse.y - lastY))
                        lastX = mouse.x
                        lastY = mouse.y
                    }
                }
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 64
            radius: 8
            color: "#F3F3F3"
            Rectangle {
                width: parent.width
                height: 8
                color: parent.color
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                FluButton {
                    objectName: "changePhotoCancel"
                    width: 100
                    text: "Cancel"
                    font: RostTextStyle.Body
                    enabled: !dialog.transferring
                    onClicked: dialog.close()
                }
                FluLoadingButton {
                    objectName: "applyPhotoButton"
                    width: 100
                    text: "Apply"
                    font: RostTextStyle.Body
                    loading: dialog.transferring
                    enabled: dialog.pictureReady
                    onClicked: dialog.apply()
                }
            }
        }

        RostDialogCloseButton {
            objectName: "changePhotoClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 12
            enabled: !dialog.transferring
            onClicked: dialog.close()
        }
    }
}
