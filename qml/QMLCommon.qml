import QtQuick 2.15
import CloudServer 1.0
import FileHelper 1.0

// Opens dialogs and windows from files under the qml/ resource folder; texts
// more than one screen shows.
QtObject {
    readonly property FileHelper files: FileHelper {}

    // The values an import or restore left out because the account's
    // contacts cannot hold them (a Microsoft contact's fourth e-mail address,
    // say); "" when none was.
    function leftOutText(contacts, values) {
        if (!(values > 0))
            return ""
        return `Left out ${values} ${values === 1 ? "value" : "values"} of ${contacts} `
                + `${contacts === 1 ? "contact" : "contacts"}: the service keeps no more per contact.`
    }

    // The file manager with the file selected (for messages that outlive their dialog).
    function showInFolder(path) {
        files.openFolderAndSelectFile(path)
    }

    function _create(qmlPath, parent, extraProperties) {
        var component = Qt.createComponent("qrc:/qml/" + qmlPath)
        if (component.status !== Component.Ready) {
            RostCloudServer.spdlog_msg("openWindow error: " + component.errorString())
            return null
        }
        var object = component.createObject(parent === undefined ? null : parent,
                                            extraProperties === undefined ? {} : extraProperties)
        if (!object) {
            RostCloudServer.spdlog_msg("openWindow error: " + component.errorString())
            return null
        }
        return object
    }

    function openPopup(qmlPath, parent, extraProperties) {
        var popup = _create(qmlPath, parent === undefined ? null : parent, extraProperties)
        // A pop-up that found at creation that it has nothing to show (the
        // contact to edit is gone, say) has said so itself and is not opened.
        if (popup && popup.refusedToOpen === true) {
            popup.destroy()
            return null
        }
        if (popup) {
            // Made for one use: gone once closed, so it handles no later engine signals.
            if (popup.closed !== undefined)
                popup.closed.connect(function() {
                    // Also emitted while the program closes, when the pop-up is already going.
                    if (typeof popup.destroy === "function")
                        popup.destroy()
                })
            popup.open()
        }
        return popup
    }

    function openWindow(qmlPath, parent, extraProperties) {
        var win = _create(qmlPath, parent === undefined ? null : parent, extraProperties)
        if (win) {
            if (win.closing !== undefined)
                win.closing.connect(function() {
                    if (typeof win.destroy === "function")
                        win.destroy()
                })
            win.show()
        }
        return win
    }
}
