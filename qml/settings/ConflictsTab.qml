import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0
import "../merge"

// Which scans run, and the settings of the name, prefix and suffix scans.
Item {
    id: tab
    objectName: "conflictsTab"

    property var settings: RostCloudServer.getCategorySettings("Conflicts")
    // While "Select All" sets the boxes, it is not itself updated by them.
    property bool applyingAll: false

    ConflictListModel {
        id: kinds
    }

    function box(i) {
        return rows.itemAt(i) ? rows.itemAt(i).box : null
    }
    function ticked() {
        var n = 0
        for (var i = 0; i < rows.count; ++i)
            n += box(i) && box(i).checked ? 1 : 0
        return n
    }

    // A box has just changed to `on`.
    function apply(i, on) {
        if (!on && ticked() === 0) {
            box(i).checked = true
            mainWindow.showError("Please keep at least one option.")
        } else {
            if (!RostCloudServer.updateSetting("Conflicts", kinds.get(i).key, on))
                mainWindow.showError("Failed to save settings.")
            signalHub.sendConflictsSettingUpdated()
        }
        if (!applyingAll)
            selectAll.checked = ticked() === rows.count
    }

    function applyAll(on) {
        applyingAll = true
        for (var i = 0; i < rows.count; ++i) {
            if (box(i).checked !== on) {
                box(i).checked = on
                apply(i, on)
            }
        }
        applyingAll = false
    }

    function openSettings(value) {
        if (value === 1)
            utils.openPopup("settings/FullNamePopup.qml", tab)
        else if (value === 11)
            utils.openPopup("settings/PrefixAndSuffixSetting.qml", tab, { "roleName": "allow_prefix" })
        else if (value === 12)
            utils.openPopup("settings/PrefixAndSuffixSetting.qml", tab, { "roleName": "allow_suffix" })
    }

    Flickable {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        anchors.bottomMargin: 6
        clip: true
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        FluFocusInView {
            flickable: list
        }

        Column {
            id: column
            width: list.width - 12
            Repeater {
                id: rows
                model: kinds
                delegate: Item {
                    objectName: "conflictSetting:" + model.key
                    property alias box: check
                    width: column.width
                    height: 25
                    FluCheckBox {
                        id: check
                        objectName: "check"
                        anchors.left: parent.left
                        anchors.right: settingsPicture.left
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 0
                        text: model.text
                        font: RostTextStyle.Body14
                        textColor: "#333333"
                        Component.onCompleted: checked = tab.settings[model.key] === true
                        onToggled: tab.apply(index, checked)
                    }
                    FluIconButton {
                        id: settingsPicture
                        objectName: "kindSettings"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: model.settable ? 22 : 0
                        height: 22
                        visible: model.settable
                        padding: 0
                        iconSize: 22
                        iconSource: pressed ? "qrc:/res/svg/shezhi_6.svg" : "qrc:/res/svg/shezhi_5.svg"
                        text: model.text + " settings"
                        display: AbstractButton.IconOnly
                        hoverColor: "transparent"
                        pressColor: "transparent"
                        onClicked: tab.openSettings(model.value)
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.NoButton
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                }
            }
        }
    }

    Column {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 6
        Rectangle {
            width: parent.width
            height: 1
            color: "#EEEEEE"
        }
        FluCheckBox {
            id: selectAll
            objectName: "selectAllConflicts"
            padding: 0
            text: "Select All"
            font: RostTextStyle.Title
            textColor: "#333333"
            Component.onCompleted: {
                var all = true
                for (var i = 0; i < kinds.count; ++i)
                    all = all && tab.settings[kinds.get(i).key] === true
                checked = all
            }
            onToggled: tab.applyAll(checked)
        }
        Text {
            text: "Note: scan problematic contacts based on the above conditions"
            textFormat: Text.PlainText
            font: RostTextStyle.Body
            color: "#999999"
        }
    }
}
