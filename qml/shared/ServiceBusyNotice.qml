import QtQuick 2.15
import CloudServer 1.0

// While an account's service has throttled a request and the engine waits to
// send it again, the window's info bar says so; the message leaves when the
// last account's wait ends. The operation is still running meanwhile: this is
// no failure.
Item {
    id: notice
    objectName: "serviceBusyNotice"
    visible: false

    // The info bar of the window (FluInfoBar).
    property var infoBar
    readonly property string text: "The service is busy, retrying\u2026"
    // The ids of the accounts that wait now.
    property var waiting: []
    readonly property bool shown: waiting.length > 0

    onShownChanged: {
        if (!infoBar)
            return
        infoBar.removeText(text)
        if (shown)
            infoBar.show("info", text, "", -1)
    }

    Connections {
        target: RostCloudServer
        function onOnServiceBusy(accountId, retrying) {
            var list = notice.waiting.filter(function (id) { return id !== accountId })
            if (retrying)
                list.push(accountId)
            notice.waiting = list
        }
    }
}
