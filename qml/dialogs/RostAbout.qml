import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Layouts 1.15
import FluentUI 1.0
import UrlHelper 1.0
import com.vorlane.style 1.0

// About: product name, version and a link to the product page.
Window {
    id: about
    objectName: "aboutWindow"
    title: "About"
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    modality: Qt.ApplicationModal
    width: 360
    height: 260
    minimumWidth: 360
    maximumWidth: 360
    minimumHeight: 260
    maximumHeight: 260
    color: "#FFFFFF"

    Component.onCompleted: console.log("Version: " + APP_VERSION)
    // Its one control has the focus; Escape closes the window.
    onActiveChanged: if (active && !moreInfo.activeFocus) moreInfo.forceActiveFocus()
    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: about.close()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        FluIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 75
            Layout.preferredHeight: 75
            svg: "qrc:/res/svg/AppIcon.svg"
        }
        Text {
            objectName: "aboutProductName"
            Layout.alignment: Qt.AlignHCenter
            text: APP_PRODUCT_NAME
            textFormat: Text.PlainText
            font: RostTextStyle.Title
            color: "#1A1A1A"
        }
        Text {
            objectName: "aboutVersion"
            Layout.alignment: Qt.AlignHCenter
            text: "Version " + APP_VERSION
            textFormat: Text.PlainText
            font: RostTextStyle.Subtitle
            color: "#555555"
        }
        FluTextButton {
            id: moreInfo
            objectName: "moreInfoButton"
            Layout.alignment: Qt.AlignHCenter
            text: "More Info"
            font: RostTextStyle.Body
            onClicked: {
                if (UrlHelper.isWebAddress(APP_PRODUCT_LINK, false))
                    Qt.openUrlExternally(APP_PRODUCT_LINK)
            }
        }
        Item { Layout.fillHeight: true }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Keeps your Google and Microsoft contacts in order."
            textFormat: Text.PlainText
            font: RostTextStyle.Caption
            color: "#777777"
        }
    }
}
