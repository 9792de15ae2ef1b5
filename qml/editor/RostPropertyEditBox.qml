import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// One card of the contact editor: a picture at the left, the card's fields,
// and an add button below them (hidden while addText is empty or showAddButton
// is false).
Rectangle {
    id: card

    property url iconSource: ""
    property string addText: ""
    property bool showAddButton: true
    property string addButtonName: ""
    // The add button opens a menu of fields (all cards but the e-mail one).
    property bool addOpensMenu: true
    readonly property Item addButton: addRow
    default property alias fields: fieldColumn.data

    signal addClicked()

    // A field just added takes the focus once it shows (the add button may
    // have gone with it).
    function focusField(field) {
        Qt.callLater(function() {
            if (field && field.visible)
                (field.input ? field.input : field).forceActiveFocus(Qt.TabFocusReason)
        })
    }

    color: "#FFFFFF"
    radius: 10
    implicitHeight: Math.max(72, content.height + 32)

    FluIcon {
        x: 16
        y: 16
        width: 40
        height: 40
        fillMode: Image.PreserveAspectFit
        svg: card.iconSource
    }

    Column {
        id: content
        x: 72
        y: 16
        width: card.width - x - 20
        spacing: 10

        Column {
            id: fieldColumn
            width: parent.width
            spacing: 10
        }

        FluIconButton {
            id: addRow
            objectName: card.addButtonName
            visible: card.addText.length > 0 && card.showAddButton
            height: visible ? 24 : 0
            padding: 0
            spacing: 6
            iconSource: "qrc:/res/svg/add_blue.svg"
            iconSize: 16
            text: card.addText
            textColor: "#0F6CBD"
            font: RostTextStyle.Body
            hoverColor: "transparent"
            pressColor: "transparent"
            opensMenu: card.addOpensMenu
            onClicked: card.addClicked()
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}
