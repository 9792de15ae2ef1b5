import QtQuick 2.15
import FluentUI 1.0
import Tessora 1.0
import UrlHelper 1.0
import com.vorlane.style 1.0

// The title bar's menu: help pages, the log folder, the update check and About.
FluMenu {
    id: appMenu
    objectName: "appMenu"
    title: "Menu"
    itemFont: RostTextStyle.Body
    width: 220

    // Help links are settings: only web addresses are handed to the browser.
    function openLink(address) {
        if (UrlHelper.isWebAddress(address, false))
            Qt.openUrlExternally(address)
    }

    FluMenuItem {
        objectName: "userGuideItem"
        text: "User Guide"
        onTriggered: appMenu.openLink(APP_GUIDE_LINK)
    }
    FluMenuItem {
        objectName: "faqItem"
        text: "Product FAQ"
        onTriggered: appMenu.openLink(APP_FAQ_LINK)
    }
    FluMenuSeparator {}
    FluMenuItem {
        objectName: "showLogItem"
        text: Qt.platform.os === "osx" ? "Show Log in Finder" : "Show Log in File Manager"
        onTriggered: Qt.openUrlExternally(UrlHelper.fromLocalFile(UrlHelper.appDataLogFolder()))
    }
    FluMenuItem {
        objectName: "supportItem"
        text: "Feedback and Support"
        onTriggered: appMenu.openLink(APP_SUPPORT_LINK)
    }
    FluMenuSeparator {}
    FluMenuItem {
        objectName: "checkUpdatesItem"
        text: "Check for Updates"
        onTriggered: mainWindow.checkForUpdatesNow()
    }
    FluMenuItem {
        objectName: "aboutItem"
        text: "About"
        onTriggered: utils.openWindow("dialogs/RostAbout.qml", mainLayout)
    }
}
