import QtQuick 2.15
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
    readonly property Item addButton: addRow
    default property alias fields: fieldColumn.data

    signal addClicked()

    color: "#FFFFFF"
    radius: 10
    implicitHeight: Math.max(72, content.height + 32)

    Image {
        x: 16
        y: 16
        width: 40
        height: 40
        sourceSize: Qt.size(80, 80)
        fillMode: Image.PreserveAspectFit
        source: card.iconSource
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

        Item {
            id: addRow
            objectName: card.addButtonName
            visible: card.addText.length > 0 && card.showAddButton
            width: addLabel.x + addLabel.implicitWidth
            height: visible ? 24 : 0

            Image {
                id: addIcon
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                sourceSize: Qt.size(32, 32)
                source: "qrc:/res/add_blue.png"
            }
            Text {
                id: addLabel
                x: addIcon.width + 6
                anchors.verticalCenter: parent.verticalCenter
                text: card.addText
                textFormat: Text.PlainText
                font: RostTextStyle.Body
                color: "#0F6CBD"
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: card.addClicked()
            }
        }
    }
}
