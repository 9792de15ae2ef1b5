import QtQuick 2.15
import FluentUI 1.0
import Tessora 1.0
import UrlHelper 1.0
import com.vorlane.style 1.0

// The update prompt: a newer version is offered, with its download address.
FluContentDialog {
    objectName: "updateDialog"
    property string downloadUrl: ""
    property string newAppVersion: ""
    title: "Software Update"
    titleFont: RostTextStyle.Display
    messageFont: RostTextStyle.Body
    buttonFont: RostTextStyle.Body
    buttonFlags: FluContentDialog.NegativeButton | FluContentDialog.NeutralButton | FluContentDialog.PositiveButton
    positiveText: "Yes"
    neutralText: "Ignore"
    negativeText: "No"
    dialogWidth: 460
    onPositiveClicked: {
        // The address comes from the network: only a secure web address goes to the browser.
        if (UrlHelper.isWebAddress(downloadUrl, true))
            Qt.openUrlExternally(downloadUrl)
    }
    onNeutralClicked: RostTessora.ignoreUpdates(newAppVersion)
}
