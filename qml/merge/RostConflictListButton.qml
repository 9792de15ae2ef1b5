import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// One kind of finding with its count; on while its groups are shown.
FluListRow {
    id: button
    property string kindText: ""
    property int size: 0
    // A long title takes a second line rather than losing its middle.
    implicitHeight: Math.max(36, title.implicitHeight + 12)
    checkable: false
    radius: 6
    text: kindText
    selected: checked
    normalColor: "transparent"
    hoverColor: "#EEF3F8"
    selectedColor: "#DDEFFF"
    Accessible.description: size + (size === 1 ? " finding" : " findings")
    contentItem: Text {
        id: title
        objectName: "kindTitle"
        leftPadding: 10
        rightPadding: 10
        text: "· " + button.kindText + " (" + button.size + ")"
        textFormat: Text.PlainText
        font: RostTextStyle.Title
        color: button.enabled ? "#666666" : "#AAAAAA"
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
}
