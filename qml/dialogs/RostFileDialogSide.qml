import QtQuick 2.15
import com.vorlane.style 1.0

// The grey left column of the import and export dialogs: a title and what the
// dialog is for, one paragraph after another.
Item {
    id: side
    property string title: ""
    property var paragraphs: []
    // The dialog's corner radius: only the left corners are rounded.
    property int cornerRadius: 8
    property color color: "#F5F5F5"

    Rectangle {
        anchors.fill: parent
        radius: side.cornerRadius
        color: side.color
    }
    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: side.cornerRadius
        color: side.color
    }

    Column {
        x: 28
        y: 36
        width: side.width - 56
        spacing: 16
        Text {
            objectName: "sideTitle"
            width: parent.width
            text: side.title
            textFormat: Text.PlainText
            font: RostTextStyle.TitleLarge
            color: "#1A1A1A"
            wrapMode: Text.Wrap
        }
        Repeater {
            model: side.paragraphs
            delegate: Text {
                width: parent.width
                text: modelData
                textFormat: Text.PlainText
                font: RostTextStyle.Body14
                color: "#424242"
                wrapMode: Text.Wrap
                lineHeight: 1.2
            }
        }
    }
}
