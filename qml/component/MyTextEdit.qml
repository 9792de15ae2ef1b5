import QtQuick 2.15
import com.vorlane.style 1.0

// Read-only text that can be selected with the mouse, elided when too wide.
Item {
    id: root
    property string fullText: ""
    property alias font: edit.font
    property alias color: edit.color
    implicitHeight: edit.implicitHeight
    implicitWidth: edit.implicitWidth
    clip: true

    TextMetrics {
        id: metrics
        font: edit.font
        text: root.fullText
        elide: Text.ElideRight
        elideWidth: root.width
    }
    TextEdit {
        id: edit
        anchors.fill: parent
        readOnly: true
        selectByMouse: true
        selectionColor: "#0078D7"
        textFormat: TextEdit.PlainText
        font: RostTextStyle.Body
        text: activeFocus ? root.fullText : metrics.elidedText
    }
}
