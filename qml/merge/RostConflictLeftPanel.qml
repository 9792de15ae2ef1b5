import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// The kinds of findings that are switched on, with their counts; choosing one
// lists its groups on the right.
Rectangle {
    id: panel
    objectName: "conflictLeftPanel"
    color: "#f7f7f7"

    // The kind last chosen (0: none yet).
    property int lastTriggerButtonId: 0
    property int currentAccountId: -1
    property var localSettingOptions: ({})
    // While "Merge all" runs.
    property bool disabled: false
    readonly property alias kinds: kindModel

    enabled: !disabled

    ConflictListModel {
        id: kindModel
    }

    function isListed(key) {
        return localSettingOptions[key] === true
    }

    function kindText(value) {
        for (var i = 0; i < kindModel.count; ++i) {
            if (kindModel.get(i).value === value)
                return kindModel.get(i).text
        }
        return ""
    }

    function readSettings() {
        localSettingOptions = RostCloudServer.getCategorySettings("Conflicts")
        // A kind switched off is not shown, nor are its groups.
        for (var i = 0; i < kindModel.count; ++i) {
            var kind = kindModel.get(i)
            if (kind.value === lastTriggerButtonId && !isListed(kind.key))
                lastTriggerButtonId = 0
        }
    }

    function updateContactsGroup(value) {
        lastTriggerButtonId = value
        if (value > 0)
            contactsGroupModel.updateModel(currentAccountId, value)
    }

    function refresh() {
        updateContactsGroup(lastTriggerButtonId)
    }

    Connections {
        target: signalHub
        function onSetConflictsCount(accountId, values) {
            panel.currentAccountId = accountId
            for (var i = 0; i < kindModel.count; ++i) {
                var n = values ? Number(values[String(kindModel.get(i).value)]) : 0
                kindModel.setProperty(i, "size", isNaN(n) ? 0 : n)
            }
        }
        function onUpdatedConflictsSetting() {
            panel.readSettings()
        }
    }

    Component.onCompleted: readSettings()

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: rescanButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: "Merge & fix"
            textFormat: Text.PlainText
            font: RostTextStyle.TitleLarge
            color: "#333333"
            elide: Text.ElideRight
        }
        FluIconButton {
            id: rescanButton
            objectName: "rescanButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "qrc:/res/svg/scan.svg"
            iconSize: 18
            text: "Rescan"
            font: RostTextStyle.Body
            onClicked: signalHub.sendConflictsRescan(true)
        }
    }

    Flickable {
        id: kindList
        objectName: "conflictKindList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        clip: true
        contentHeight: kindColumn.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Keys.onPressed: {
            event.accepted = (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                             && FluKeys.moveFocus(kindColumn, event.key === Qt.Key_Down)
        }
        FluFocusInView {
            flickable: kindList
        }

        Column {
            id: kindColumn
            width: kindList.width
            spacing: 2
            Repeater {
                model: kindModel
                delegate: RostConflictListButton {
                    objectName: "conflictKind:" + model.value
                    width: kindColumn.width
                    visible: panel.isListed(model.key)
                    kindText: model.text
                    size: model.size
                    checked: panel.lastTriggerButtonId === model.value
                    onClicked: panel.updateContactsGroup(model.value)
                }
            }
        }
    }
}
