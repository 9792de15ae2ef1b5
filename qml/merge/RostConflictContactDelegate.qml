import QtQuick 2.15
import RoundedImage 1.0
import com.vorlane.style 1.0

// One contact of a group: picture, name and phones, e-mails and addresses.
Rectangle {
    id: card
    property var contactGroupPtr: null
    property int contactIndex: 0
    // Releasing the mouse opens the editor, when there is one.
    property bool editable: false
    signal editRequested()

    readonly property string contactName: contactGroupPtr ? contactGroupPtr.contactName(contactIndex) : ""
    readonly property string contactInfo: contactGroupPtr ? contactGroupPtr.contactInfo(contactIndex) : ""

    implicitHeight: Math.max(48, info.y + info.implicitHeight + 10)
    radius: 6
    color: mouse.containsMouse ? "#ECF2FC" : "#F8F9FB"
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
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: card.editable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onReleased: {
            if (card.editable && containsMouse)
                card.editRequested()
        }
    }
}
