import QtQuick 2.15
import Clipboard 1.0
import com.vorlane.style 1.0

// One detail: grey caption on the left, selectable value on the right.
Item {
    id: infoLabel

    property string label: ""
    property string text: ""

    implicitHeight: Math.ceil(Math.max(caption.implicitHeight, value.implicitHeight))

    ClipboardHelper { id: clipboard }

    function copyText(text) {
        clipboard.copyToClipboard(text)
        mainWindow.showInfo("Text successfully copied to clipboard.")
    }

    Text {
        id: caption
        objectName: "infoCaption"
        width: 75
        text: infoLabel.label
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignTop
        elide: Text.ElideRight
        font: RostTextStyle.Body
        color: "#999999"
    }

    TextEdit {
        id: value
        objectName: "infoValue"
        x: caption.width + 20
        width: Math.max(100, infoLabel.width - x)
        text: infoLabel.text
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        // Selectable to copy from, never a place to type: no cursor, even with the focus.
        cursorVisible: false
        cursorDelegate: Item {}
        selectionColor: "#0078D7"
        wrapMode: TextEdit.Wrap
        font: RostTextStyle.Body
        color: "#333333"
    }
}
