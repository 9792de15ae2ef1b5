import QtQuick 2.15
import FluentUI 1.0
import RoundedImage 1.0
import com.vorlane.style 1.0

// One contact of a group: picture, name and phones, e-mails and addresses.
// Screen readers read the contact's name; an editable card is reached with Tab
// and opened with Space, Enter or Return.
Rectangle {
    id: card
    Accessible.role: Accessible.ListItem
    Accessible.name: spokenName
    Accessible.description: contactInfo
    property var contactGroupPtr: null
    property int contactIndex: 0
    // Releasing the mouse opens the editor, when there is one.
    property bool editable: false
    signal editRequested()

    readonly property string contactName: contactGroupPtr ? contactGroupPtr.contactName(contactIndex) : ""
    readonly property string contactInfo: contactGroupPtr ? contactGroupPtr.contactInfo(contactIndex) : ""
    // A contact without a name is called by the first line of its details.
    readonly property string spokenName: contactName.trim().length > 0 ? contactName
                                         : contactInfo.trim().split("\n")[0].trim()

    implicitHeight: Math.max(48, info.y + info.implicitHeight + 10)
    radius: 6
    color: mouse.hovered || hover.containsMouse ? "#ECF2FC" : "#F8F9FB"
    border.color: "#EEEEEE"

    RoundedImage {
        id: picture
        x: 10
        y: 11
        width: 26
        height: 26
        asynchronous: false
        source: card.contactGroupPtr ? card.contactGroupPtr.avatar(card.contactIndex) : ""
    }
    Text {
        id: name
        objectName: "contactName"
        anchors.left: picture.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 14
        text: RostTextStyle.isolated(card.contactName)
        textFormat: Text.PlainText
        font: RostTextStyle.Title
        color: "#333333"
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    }
    Text {
        id: info
        objectName: "contactInfo"
        anchors.left: name.left
        anchors.right: name.right
        anchors.top: name.bottom
        anchors.topMargin: 4
        text: card.contactInfo.replace(/\n+$/, "").split("\n")
                  .map(function (line) { return RostTextStyle.isolated(line) }).join("\n")
        textFormat: Text.PlainText
        font: RostTextStyle.Body
        color: "#666666"
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        lineHeight: 1.15
    }
    FluListRow {
        id: mouse
        objectName: "contactCardButton"
        anchors.fill: parent
        text: card.contactName
        visible: card.editable
        radius: card.radius
        normalColor: "transparent"
        hoverColor: "transparent"
        pressColor: "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "Edit " + card.spokenName
        onClicked: card.editRequested()
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }
    // Hover only, for a card that is not editable.
    MouseArea {
        id: hover
        anchors.fill: parent
        visible: !card.editable
        acceptedButtons: Qt.NoButton
        hoverEnabled: true
    }
}
