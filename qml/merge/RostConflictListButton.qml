import QtQuick 2.15
import QtQuick.Controls 2.15
import com.vorlane.style 1.0

// One kind of finding with its count; on while its groups are shown.
AbstractButton {
    id: button
    property string kindText: ""
    property int size: 0
    implicitHeight: 36
    checkable: false
    hoverEnabled: true

    background: Rectangle {
        radius: 6
        color: button.checked ? "#DDEFFF" : button.hovered && button.enabled ? "#EEF3F8" : "transparent"
    }
    // The full title, when the panel is too narrow for it.
    ToolTip.visible: hovered && title.truncated
    ToolTip.text: kindText
    ToolTip.delay: 600

    contentItem: Text {
        id: title
        objectName: "kindTitle"
        leftPadding: 10
        rightPadding: 10
        text: "· " + button.kindText + " (" + button.size + ")"
        textFormat: Text.PlainText
        font: RostTextStyle.Title
        color: button.enabled ? "#666666" : "#AAAAAA"
        elide: Text.ElideMiddle
        verticalAlignment: Text.AlignVCenter
    }
}
