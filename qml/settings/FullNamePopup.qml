import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Shapes 1.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// Which name parts must all match for two contacts to have the same name.
FluPopup {
    id: popup
    objectName: "fullNamePopup"
    width: 360
    height: 290
    backgroundColor: "#FFFFFF"
    title: "Select duplicate name matching rules"

    readonly property var parts: [
        { text: "First Name", key: "first_name" },
        { text: "Middle Name", key: "middle_name" },
        { text: "Last Name", key: "last_name" },
        { text: "Prefix", key: "prefix" },
        { text: "Suffix", key: "suffix" }
    ]
    property var settings: RostCloudServer.getCategorySettings("FullName")
    property bool settingAll: false

    function box(i) {
        return rows.itemAt(i)
    }
    function ticked() {
        var n = 0
        for (var i = 0; i < rows.count; ++i)
            n += box(i) && box(i).checked ? 1 : 0
        return n
    }
    function setAll(on) {
        settingAll = true
        for (var i = 0; i < rows.count; ++i)
            box(i).checked = on
        settingAll = false
    }
    function accept() {
        if (ticked() === 0) {
            mainWindow.showError("Please keep at least one option.")
            return
        }
        var stored = true
        for (var i = 0; i < rows.count; ++i)
            stored = RostCloudServer.updateSetting("FullName", parts[i].key, box(i).checked) && stored
        if (!stored) {
            mainWindow.showError("Failed to save settings.")
            return
        }
        close()
    }

    contentItem: Item {
        Text {
            id: title
            x: 24
            y: 20
            width: parent.width - 48
            text: popup.title
            textFormat: Text.PlainText
            font: RostTextStyle.Title
            color: "#333333"
            elide: Text.ElideRight
        }

        FluCheckBox {
            id: fullName
            objectName: "fullNameBox"
            x: 24
            anchors.verticalCenter: brace.verticalCenter
            padding: 0
            text: "Full Name"
            font: RostTextStyle.Body14
            textColor: "#333333"
            Component.onCompleted: {
                var all = true
                for (var i = 0; i < popup.parts.length; ++i)
                    all = all && popup.settings[popup.parts[i].key] === true
                checked = all
            }
            onToggled: popup.setAll(checked)
        }

        // A brace drawn as tall as the parts it groups (a glyph that size
        // would reach up into the title).
        Shape {
            id: brace
            anchors.left: fullName.right
            anchors.leftMargin: 12
            anchors.top: partColumn.top
            width: 20
            height: partColumn.height
            ShapePath {
                strokeColor: "#808080"
                strokeWidth: 2
                fillColor: "transparent"
                startX: brace.width - 2
                startY: 1
                PathQuad { x: brace.width / 2; y: 14; controlX: brace.width / 2; controlY: 1 }
                PathLine { x: brace.width / 2; y: brace.height / 2 - 12 }
                PathQuad { x: 2; y: brace.height / 2; controlX: brace.width / 2; controlY: brace.height / 2 }
                PathQuad { x: brace.width / 2; y: brace.height / 2 + 12; controlX: brace.width / 2; controlY: brace.height / 2 }
                PathLine { x: brace.width / 2; y: brace.height - 14 }
                PathQuad { x: brace.width - 2; y: brace.height - 1; controlX: brace.width / 2; controlY: brace.height - 1 }
            }
        }

        Column {
            id: partColumn
            anchors.left: brace.right
            anchors.leftMargin: 8
            anchors.top: title.bottom
            anchors.topMargin: 18
            spacing: 8
            Repeater {
                id: rows
                model: popup.parts
                delegate: FluCheckBox {
                    objectName: "namePart:" + modelData.key
                    padding: 0
                    text: modelData.text
                    font: RostTextStyle.Body14
                    textColor: "#333333"
                    checked: popup.settings[modelData.key] === true
                    onCheckedChanged: {
                        if (!popup.settingAll)
                            fullName.checked = popup.ticked() === popup.parts.length
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            spacing: 10
            FluButton {
                objectName: "fullNameCancel"
                text: "Cancel"
                font: RostTextStyle.Body
                onClicked: popup.close()
            }
            FluFilledButton {
                objectName: "fullNameOk"
                text: "OK"
                font: RostTextStyle.Body
                onClicked: popup.accept()
            }
        }
    }
}
