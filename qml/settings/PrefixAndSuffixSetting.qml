import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0

// The accepted name prefixes (roleName "allow_prefix") or suffixes ("allow_suffix").
FluPopup {
    id: popup
    objectName: "prefixSuffixPopup"
    width: 560
    height: 275
    backgroundColor: "#FFFFFF"
    title: roleName === "allow_prefix" ? "Allow Prefixes" : "Allow Suffixex"

    property string roleName: "allow_prefix"
    property var data: []
    property string dataString: ""
    property bool editing: false

    readonly property var builtInPrefixes: ["1LT", "1ST", "2LT", "2ND", "3RD", "Adm", "Admiral", "Cardinal", "Capt",
        "Captain", "CDR", "Chief", "Col", "Colonel", "Count", "Cpt", "Doctor", "Dr", "Gen", "General", "LCDR", "Lord",
        "Lt", "LTC", "LTG", "LTJG", "Maj", "Major", "MG", "Mr", "Mrs", "Ms", "Pastor", "Prof", "Professor", "Rep",
        "Reverend", "Sen", "Senator", "Sir"]
    readonly property var builtInSuffixes: ["2nd", "3rd", "4th", "5th", "6th", "BA", "DDS", "ESQ", "I", "II", "III",
        "IV", "IX", "Jr", "Junior", "MA", "MD", "MS", "PhD", "Sr", "V", "VI", "VII", "VIII", "X"]

    function setList(list) {
        var copy = []
        for (var i = 0; i < list.length; ++i)
            copy.push(String(list[i]))
        data = copy
        dataString = copy.join(",")
    }

    // Text typed in the editor into entries: a comma with blanks after it is one
    // separator, commas at either end go, and an entry of blanks alone is dropped.
    function parseEntries(text) {
        var cleaned = String(text).replace(/,+\s+/g, ",").replace(/^,+/, "").replace(/,+$/, "").replace(/,{2,}/g, ",")
        if (cleaned.trim().length === 0)
            return []
        return cleaned.split(",").filter(function(entry) { return entry.trim().length > 0 })
    }

    function finishEditing() {
        setList(parseEntries(editor.text))
        editing = false
    }

    function accept() {
        if (!RostCloudServer.updateSetting("Conflicts", roleName, data)) {
            mainWindow.showError("Failed to save settings.")
            return
        }
        close()
    }

    Component.onCompleted: {
        var stored = RostCloudServer.getCategorySettings("Conflicts")[roleName]
        setList(stored ? stored : [])
    }

    contentItem: Item {
        Text {
            id: title
            objectName: "prefixSuffixTitle"
            x: 24
            y: 18
            text: popup.title
            textFormat: Text.PlainText
            font: RostTextStyle.Title
            color: "#333333"
        }

        Rectangle {
            id: box
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: title.bottom
            anchors.bottom: buttons.top
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.topMargin: 12
            anchors.bottomMargin: 14
            border.color: "#eeeeee"
            border.width: 1
            radius: 4

            Flickable {
                id: chips
                objectName: "prefixSuffixChips"
                visible: !popup.editing
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                contentHeight: flow.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Flow {
                    id: flow
                    width: chips.width - 10
                    spacing: 6
                    Repeater {
                        model: popup.data
                        delegate: Rectangle {
                            width: chipText.implicitWidth + 12
                            height: 16
                            radius: 4
                            color: "#4B9AF4"
                            Text {
                                id: chipText
                                anchors.centerIn: parent
                                text: modelData
                                textFormat: Text.PlainText
                                font: RostTextStyle.Caption
                                color: "#FFFFFF"
                            }
                        }
                    }
                }
            }

            ScrollView {
                visible: popup.editing
                anchors.fill: parent
                anchors.margins: 2
                TextArea {
                    id: editor
                    objectName: "prefixSuffixEditor"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: popup.title
                    Accessible.multiLine: true
                    Keys.onPressed: FluKeys.tabOut(editor, event)
                    wrapMode: TextEdit.WrapAnywhere
                    selectByMouse: true
                    selectionColor: "#4B9AF4"
                    font: RostTextStyle.Body
                    background: null
                }
            }
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            spacing: 10
            FluButton {
                objectName: "prefixSuffixEdit"
                text: popup.editing ? "Done" : "Edit"
                font: RostTextStyle.Body
                onClicked: {
                    if (popup.editing) {
                        popup.finishEditing()
                    } else {
                        editor.text = popup.dataString
                        popup.editing = true
                        editor.forceActiveFocus()
                    }
                }
            }
            FluButton {
                objectName: "prefixSuffixReset"
                text: "Reset"
                font: RostTextStyle.Body
                onClicked: {
                    popup.setList(popup.roleName === "allow_prefix" ? popup.builtInPrefixes : popup.builtInSuffixes)
                    if (popup.editing)
                        editor.text = popup.dataString
                }
            }
            FluButton {
                objectName: "prefixSuffixCancel"
                visible: !popup.editing
                text: "Cancel"
                font: RostTextStyle.Body
                onClicked: popup.close()
            }
            FluFilledButton {
                objectName: "prefixSuffixOk"
                visible: !popup.editing
                text: "OK"
                font: RostTextStyle.Body
                onClicked: popup.accept()
            }
        }
    }
}
