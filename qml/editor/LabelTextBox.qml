import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// A caption over a one-line (or, with multiLine, several-line) text box.
Column {
    id: root
    property string label: ""
    property string text: ""
    property string placeholderText: ""
    property var validator: null
    property bool multiLine: false
    readonly property Item input: multiLine ? multiBox : lineBox
    // Whether the text satisfies the validator (always for several lines).
    readonly property bool acceptableInput: multiLine || lineBox.acceptableInput
    // What screen readers call the box: its caption, else its placeholder.
    readonly property string accessibleName: label.length > 0 ? label : placeholderText
    spacing: 4

    Text {
        text: root.label
        textFormat: Text.PlainText
        font: RostTextStyle.Caption
        color: "#808080"
        visible: text.length > 0
    }
    FluTextBox {
        id: lineBox
        objectName: "textInput"
        visible: !root.multiLine
        width: root.width
        height: 30
        cleanEnabled: false
        placeholderText: root.placeholderText
        validator: root.validator
        Accessible.name: root.accessibleName
        text: root.text
        onTextChanged: root.text = text
    }
    FluMultilineTextBox {
        id: multiBox
        objectName: "textInput"
        visible: root.multiLine
        width: root.width
        placeholderText: root.placeholderText
        Accessible.name: root.accessibleName
        text: root.text
        onTextChanged: root.text = text
    }
}
