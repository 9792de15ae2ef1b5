import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// A button that shows the chosen entry, with a chevron at its right; the caller
// opens its menu below it. Screen readers read the entry, and `caption` (what
// is chosen) as its description.
FluButton {
    id: control
    property string caption: ""
    implicitWidth: 260
    implicitHeight: 32
    font: RostTextStyle.Body
    opensMenu: true
    Accessible.description: caption

    contentItem: Item {
        Text {
            objectName: "dropDownText"
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.enabled ? "#1A1A1A" : "#A0A0A0"
            elide: Text.ElideRight
        }
        Text {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "\u25BE"
            font.pixelSize: 12
            color: "#616161"
        }
    }
}
