import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// Which fields an export writes; every field may be off.
Item {
    id: tab
    objectName: "exportFieldsTab"

    readonly property var fields: [
        { text: "First name", key: "first_name" },
        { text: "Last name", key: "last_name" },
        { text: "Middle name", key: "middle_name" },
        { text: "Nickname", key: "nickname" },
        { text: "Display name", key: "display_name" },
        { text: "Prefix", key: "prefix" },
        { text: "Suffix", key: "suffix" },
        { text: "Company", key: "organization" },
        { text: "Job title", key: "job_title" },
        { text: "Birthday", key: "birthday" },
        { text: "Phone", key: "phones" },
        { text: "Email", key: "emails" },
        { text: "Address", key: "addresses" },
        { text: "Web page", key: "home_url" },
        { text: "Notes", key: "notes" }
    ]
    property var settings: RostCloudServer.getCategorySettings("ExportFields")
    property bool applyingAll: false

    function box(i) {
        return rows.itemAt(i) ? rows.itemAt(i).box : null
    }
    function allTicked() {
        for (var i = 0; i < rows.count; ++i) {
            if (!box(i) || !box(i).checked)
                return false
        }
        return true
    }

    function apply(i, on) {
        if (!RostCloudServer.updateSetting("ExportFields", fields[i].key, on))
            mainWindow.showError("Failed to save settings.")
        if (!applyingAll)
            selectAll.checked = allTicked()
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
                model: tab.fields
                delegate: Item {
                    objectName: "exportField:" + modelData.key
                    property alias box: check
                    width: column.width
                    height: 25
                    FluCheckBox {
                        id: check
                        objectName: "check"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 0
                        text: modelData.text
                        font: RostTextStyle.Body14
                        textColor: "#333333"
                        Component.onCompleted: checked = tab.settings[modelData.key] === true
                        onToggled: tab.apply(index, checked)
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
            objectName: "selectAllExportFields"
            padding: 0
            text: "Select All"
            font: RostTextStyle.Title
            textColor: "#333333"
            Component.onCompleted: {
                var all = true
                for (var i = 0; i < tab.fields.length; ++i)
                    all = all && tab.settings[tab.fields[i].key] === true
                checked = all
            }
            onToggled: tab.applyAll(checked)
        }
    }
}
