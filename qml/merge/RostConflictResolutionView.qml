import QtQuick 2.15
import QtQuick.Controls 2.15
import CloudServer 1.0

// "Merge & fix" in place of the right panel: the kinds of findings of the
// expanded account on the left, the groups of the chosen kind on the right.
Item {
    id: view
    objectName: "conflictResolutionView"

    property var accountListViewRef: null

    function currentAccountId() {
        var id = accountListViewRef ? accountListViewRef.currentAccountId() : undefined
        return id === undefined || id === null ? -1 : id
    }

    function rescan(showIgnore) {
        // A reload while a merge runs would lose the merge's card; it waits.
        if (rightPanel.mergeRunning) {
            rightPanel.rescanWaiting = true
            return
        }
        var accountId = currentAccountId()
        var counts = RostCloudServer.query_duplicate_summary(accountId, showIgnore === true)
        signalHub.sendConflictsCount(accountId, counts)
        leftPanel.refresh()
    }

    Connections {
        target: signalHub
        function onConflictsRescan(showIgnore) {
            view.rescan(showIgnore)
        }
    }

    RostConflictLeftPanel {
        id: leftPanel
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.min(320, Math.max(220, view.width * 0.4))
        disabled: rightPanel.mergeRunning
    }

    Rectangle {
        id: divider
        anchors.left: leftPanel.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: "#EEEEEE"
    }

    RostConflictRightPanel {
        id: rightPanel
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        kindChosen: leftPanel.lastTriggerButtonId > 0
        conflictTitle: leftPanel.kindText(leftPanel.lastTriggerButtonId)
    }
}
