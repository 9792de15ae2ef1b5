import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Modal dialog with a title, a message or custom content, and up to three buttons.
// A button closes the dialog unless it is listed in `stayOpenButtons`; `loading`
// disables every button and shows a ring on the positive one. Escape is the
// negative button (or, without one, the neutral one); while loading it does
// nothing. Focus and screen readers as FluPopup: the message is the dialog's
// description.
FluPopup {
    id: dialog

    enum Button { NegativeButton = 1, NeutralButton = 2, PositiveButton = 4 }

    property string message: ""
    property int buttonFlags: FluContentDialog.NegativeButton | FluContentDialog.PositiveButton
    property int stayOpenButtons: 0
    property string negativeText: "Cancel"
    property string neutralText: "Close"
    property string positiveText: "OK"
    property Component contentDelegate: null
    property bool loading: false
    property font titleFont: FluTextStyle.subtitle
    property font messageFont: FluTextStyle.body
    property font buttonFont: FluTextStyle.body
    property int dialogWidth: 400
    readonly property alias contentLoader: customContent

    signal negativeClicked()
    signal neutralClicked()
    signal positiveClicked()

    width: dialogWidth
    escapeCloses: false
    onEscapePressed: {
        if (loading)
            return
        if (buttonFlags & FluContentDialog.NegativeButton)
            _press(FluContentDialog.NegativeButton)
        else if (buttonFlags & FluContentDialog.NeutralButton)
            _press(FluContentDialog.NeutralButton)
        else
            close()
    }

    Binding {
        target: dialog._popupItem
        property: "Accessible.description"
        value: dialog.message
    }

    function _press(flag) {
        if (flag === FluContentDialog.NegativeButton)
            negativeClicked()
        else if (flag === FluContentDialog.NeutralButton)
            neutralClicked()
        else
            positiveClicked()
        if (!(stayOpenButtons & flag))
            close()
    }

    // Plain columns with known widths: wrapped text then reports the height of its
    // real lines, and the dialog is exactly as tall as what it shows.
    contentItem: Column {
        spacing: 0
        Column {
            x: 20
            width: dialog.width - 40
            topPadding: 20
            bottomPadding: 20
            spacing: 12
            Text {
                objectName: "dialogTitle"
                width: parent.width
                visible: text.length > 0
                text: dialog.title
                textFormat: Text.PlainText
                font: dialog.titleFont
                color: FluTheme.textColor
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "dialogMessage"
                width: parent.width
                visible: text.length > 0
                text: dialog.message
                textFormat: Text.PlainText
                font: dialog.messageFont
                color: FluTheme.textColor
                wrapMode: Text.Wrap
            }
            Loader {
                id: customContent
                width: parent.width
                visible: item !== null
                sourceComponent: dialog.contentDelegate
            }
        }
        Rectangle {
            width: dialog.width
            height: 64
            color: FluTheme.dark ? "#262626" : "#F3F3F3"
            radius: 8
            Rectangle { anchors.top: parent.top; width: parent.width; height: 8; color: parent.color }
            RowLayout {
                anchors.fill: parent
                anchors.margins: 14
                spacing: 10
                FluButton {
                    objectName: "negativeButton"
                    Layout.fillWidth: true
                    visible: dialog.buttonFlags & FluContentDialog.NegativeButton
                    enabled: !dialog.loading
                    text: dialog.negativeText
                    font: dialog.buttonFont
                    onClicked: dialog._press(FluContentDialog.NegativeButton)
                }
                FluButton {
                    objectName: "neutralButton"
                    Layout.fillWidth: true
                    visible: dialog.buttonFlags & FluContentDialog.NeutralButton
                    enabled: !dialog.loading
                    text: dialog.neutralText
                    font: dialog.buttonFont
                    onClicked: dialog._press(FluContentDialog.NeutralButton)
                }
                FluLoadingButton {
                    objectName: "positiveButton"
                    Layout.fillWidth: true
                    visible: dialog.buttonFlags & FluContentDialog.PositiveButton
                    loading: dialog.loading
                    text: dialog.positiveText
                    font: dialog.buttonFont
                    onClicked: dialog._press(FluContentDialog.PositiveButton)
                }
            }
        }
    }
}
