import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import RoundedImage 1.0
import com.vorlane.style 1.0

// The editor's name card: the contact's picture, first and last name, and the
// prefix, middle name, suffix and nickname once added.
RostPropertyEditBox {
    id: card
    objectName: "nameCard"

    property alias prefix: prefixBox.text
    property alias firstName: firstBox.text
    property alias middleName: middleBox.text
    property alias lastName: lastBox.text
    property alias suffix: suffixBox.text
    property alias nickname: nicknameBox.text
    property bool showPrefix: false
    property bool showMiddleName: false
    property bool showSuffix: false
    property bool showNickname: false
    property string pictureSource: ""
    readonly property Item firstNameInput: firstBox.input

    signal pictureClicked()

    // Set also when the path stays the same: the file behind it may be new.
    function reloadPicture(source) {
        pictureSource = source
        if (source.length > 0)
            picture.source = source
    }

    iconSource: "qrc:/res/svg/name.svg"
    addText: "Add name field"
    addButtonName: "addNameFieldButton"
    showAddButton: !(showPrefix && showMiddleName && showSuffix && showNickname)
    onAddClicked: addMenu.openBelow(addButton)

    Item {
        width: parent.width
        height: 64
        FluIcon {
            objectName: "editorDefaultPicture"
            width: 60
            height: 60
            visible: card.pictureSource.length === 0
            svg: "qrc:/res/svg/pic.svg"
        }
        RoundedImage {
            id: picture
            objectName: "editorPicture"
            width: 60
            height: 60
            visible: card.pictureSource.length > 0
            asynchronous: true
        }
        FluIconButton {
            objectName: "editorPictureArea"
            width: 60
            height: 60
            text: "Change photo"
            display: AbstractButton.IconOnly
            radius: 30
            hoverColor: "transparent"
            pressColor: "transparent"
            onClicked: card.pictureClicked()
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
        }
    }

    Row {
        width: parent.width
        spacing: 10
        LabelTextBox {
            id: prefixBox
            objectName: "prefixField"
            visible: card.showPrefix
            width: 100
            label: "Prefix"
        }
        LabelTextBox {
            id: firstBox
            objectName: "firstNameField"
            width: parent.width - (prefixBox.visible ? prefixBox.width + parent.spacing : 0)
            label: "First name"
        }
    }
    LabelTextBox {
        id: middleBox
        objectName: "middleNameField"
        visible: card.showMiddleName
        width: parent.width
        label: "Middle name"
    }
    Row {
        width: parent.width
        spacing: 10
        LabelTextBox {
            id: lastBox
            objectName: "lastNameField"
            width: parent.width - (suffixBox.visible ? suffixBox.width + parent.spacing : 0)
            label: "Last name"
        }
        LabelTextBox {
            id: suffixBox
            objectName: "suffixField"
            visible: card.showSuffix
            width: 100
            label: "Suffix"
        }
    }
    LabelTextBox {
        id: nicknameBox
        objectName: "nicknameField"
        visible: card.showNickname
        width: parent.width
        label: "Nickname"
    }

    FluMenu {
        id: addMenu
        objectName: "addNameFieldMenu"
        itemFont: RostTextStyle.Body
        FluMenuItem {
            objectName: "addPrefixItem"
            text: "Prefix"
            visible: !card.showPrefix
            height: visible ? implicitHeight : 0
            onTriggered: {
                card.showPrefix = true
                card.focusField(prefixBox)
            }
        }
        FluMenuItem {
            objectName: "addMiddleNameItem"
            text: "Middle Name"
            visible: !card.showMiddleName
            height: visible ? implicitHeight : 0
            onTriggered: {
                card.showMiddleName = true
                card.focusField(middleBox)
            }
        }
        FluMenuItem {
            objectName: "addSuffixItem"
            text: "Suffix"
            visible: !card.showSuffix
            height: visible ? implicitHeight : 0
            onTriggered: {
                card.showSuffix = true
                card.focusField(suffixBox)
            }
        }
        FluMenuItem {
            objectName: "addNicknameItem"
            text: "Nickname"
            visible: !card.showNickname
            height: visible ? implicitHeight : 0
            onTriggered: {
                card.showNickname = true
                card.focusField(nicknameBox)
            }
        }
    }
}
