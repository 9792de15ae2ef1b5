import QtQuick 2.15
import FluentUI 1.0
import RoundedImage 1.0
import com.vorlane.style 1.0
import "../shared"

// One contact row: picture (or tick box), name. The current row has the focus
// while the list has it: screen readers read the contact's name, and whether
// the row is selected and ticked.
Rectangle {
    id: row
    objectName: "contactRow:" + index
    focus: ListView.isCurrentItem
    Accessible.role: Accessible.ListItem
    Accessible.name: displayName
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.checkable: true
    Accessible.checked: isChecked

    property var contactPtr: model.contactPtr
    property string displayName: model.displayName !== undefined ? model.displayName : ""
    property string avatarPath: model.avatar !== undefined ? model.avatar : ""
    property bool isChecked: model.checked === true
    property bool selected: model.selected === true
    property bool showAvatar: true
    readonly property bool hovered: rowMouse.containsMouse
    // Keyboard modifiers of the last click, read by the list's itemClicked handler.
    property int clickModifiers: Qt.NoModifier

    signal itemClicked()
    signal itemDoubleClicked()
    signal checkBoxClicked()
    signal openMenu(var mouse)

    height: 44
    color: selected || isChecked ? "#CFE4FA" : hovered ? "#f5f5f5" : "transparent"

    MouseArea {
        id: rowMouse
        objectName: "contactRowArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: {
            if (mouse.button === Qt.RightButton)
                row.openMenu(mouse)
            else {
                row.clickModifiers = mouse.modifiers
                row.itemClicked()
            }
        }
        onDoubleClicked: {
            if (mouse.button === Qt.LeftButton && mouse.modifiers === Qt.NoModifier)
                row.itemDoubleClicked()
        }
    }

    // Picture while nothing is ticked; the tick box on hover or once any row is ticked.
    Item {
        id: leadingSlot
        objectName: "contactCheckSlot"
        x: 16
        y: 4
        width: 36
        height: 36

        RoundedImage {
            anchors.fill: parent
            visible: row.showAvatar && !row.hovered && !row.isChecked
            asynchronous: true
            source: row.avatarPath
        }
        Rectangle {
            objectName: "contactCheckBox"
            x: 9
            y: 9
            width: 18
            height: 18
            radius: 3
            visible: !row.showAvatar || row.hovered || row.isChecked
            color: row.isChecked ? FluTheme.primaryColor : "#FFFFFF"
            border.color: row.isChecked ? FluTheme.primaryColor : "#8A8A8A"
            Text {
                anchors.centerIn: parent
                visible: row.isChecked
                text: "\u2713"
                color: "#FFFFFF"
                font.pixelSize: 13
                font.bold: true
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            onClicked: row.checkBoxClicked()
        }
    }

    ElidedText {
        id: nameText
        objectName: "contactName"
        anchors.left: leadingSlot.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 10
        // Whole pixels: a row never starts a text half-way into a pixel.
        y: Math.round((row.height - height) / 2)
        height: Math.ceil(implicitHeight)
        text: RostTextStyle.isolated(row.displayName)
        font: RostTextStyle.Body14
        color: "#333333"
    }

    FluFocusRing {
        spread: -1
        radius: 2
    }
}
