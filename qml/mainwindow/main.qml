import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0
import RostEnums 1.0
import Tessora 1.0
import UrlHelper 1.0
import "../"
import "../menus"
import "../shared"

FluWindow {
    id: mainWindow
    objectName: "mainWindow"
    flags: Qt.FramelessWindowHint | Qt.Window
    width: 1080
    height: 720
    minimumWidth: 460
    minimumHeight: 480
    visible: true
    title: APP_PRODUCT_NAME
    _hideShadow: false
    infoBarLayoutY: height - 120
    radiusVal: 0
    messageBoxFont: RostTextStyle.Body14

    property SignalHub signalHub: SignalHub {}
    property QMLCommon utils: QMLCommon {}
    property bool showConflictResolution: false
    property bool autoCheckUpdates: true
    readonly property bool wideEnough: width >= 850

    appBar: RostAppBar {
        id: rostAppBar
        height: 45
        iconSize: 28
        title: mainWindow.width < 540 ? "" : mainWindow.title
        searchBoxLeftMargin: leftPanel.visible ? leftPanel.width : 0
        searchBoxDelegate: searchBoxComponent
        onMenuClicked: appMenu.openBelow(rostAppBar.menuButton)
        onSettingsClicked: utils.openPopup("settings/Setting.qml", mainLayout)
        AppMenu {
            id: appMenu
        }
    }

    Component {
        id: searchBoxComponent
        FluAutoSuggestBox {
            id: searchBox
            objectName: "searchBox"
            width: 300
            height: 30
            visible: mainWindow.wideEnough
            model: searchBoxList
            placeholderText: "Search"
            placeholderNormalColor: "#747474"
            placeholderFocusColor: "#747474"
            backgroundColor: "#ffffff"
            iconSource: "qrc:/res/search.png"
            iconSize: 20
            itemFont: RostTextStyle.Body
            itemText: function (name) { return RostTextStyle.isolated(name) }
            // Milliseconds without a keystroke before the suggestions are read:
            // one query per pause in typing, not one per key.
            property int suggestionPause: 150
            // Nothing is said about the results of a text still being typed.
            emptyText: suggestionTimer.running ? "" : "No results found"
            onActiveFocusChanged: if (activeFocus) mainWindow.updateSearchBoxList("")
            onTextEdited: {
                // Suggestions of an earlier text are not offered for this one.
                if (searchBoxList)
                    searchBoxList.contactListClear()
                suggestionTimer.restart()
            }
            onItemClicked: {
                suggestionTimer.stop()
                mainWindow.showSearchResult(data)
            }
            onAccepted: {
                suggestionTimer.stop()
                mainWindow.showSearchResult(text)
                searchBox.focus = false
                mainLayout.forceActiveFocus()
            }
            Timer {
                id: suggestionTimer
                objectName: "suggestionTimer"
                interval: searchBox.suggestionPause
                onTriggered: mainWindow.updateSearchBoxList(searchBox.text)
            }
        }
    }

    function searchText(text) {
        return String(text).replace(/\s/g, "")
    }

    // Typing changes only the suggestions.
    function updateSearchBoxList(inputText) {
        if (!searchBoxList || !contactsListModel)
            return
        var accountId = contactsListModel.currentAccountId()
        if (inputText.length === 0)
            searchBoxList.updateContactsList(accountId, RostEnums.AllContacts)
        else
            searchBoxList.updateContactsList(searchText(inputText), RostEnums.SearchResults)
    }

    // A pick or Enter shows the search result in the contact list.
    function showSearchResult(text) {
        signalHub.sendContactsListMode(RostEnums.SearchResults)
        if (contactsListModel)
            contactsListModel.updateContactsList(searchText(text), RostEnums.SearchResults)
    }

    Connections {
        target: signalHub
        function onSetContactsListMode(mode) {
            if (mode === RostEnums.MergeAndRevise) {
                mainWindow.showConflictResolution = true
                signalHub.sendConflictsRescan()
            } else {
                mainWindow.showConflictResolution = false
            }
        }
    }

    Connections {
        target: RostCloudServer
        function onOnAuthorizedCompleted() {
            RostCloudServer.activateWindow(mainWindow)
        }
    }

    onClosing: Qt.quit()

    SplitView {
        id: mainLayout
        objectName: "mainLayout"
        anchors.fill: parent
        // Room for the window's frame line; none when it fills the screen.
        anchors.leftMargin: mainWindow.maximizedOrFull ? 0 : 1
        anchors.rightMargin: mainWindow.maximizedOrFull ? 0 : 1
        anchors.bottomMargin: mainWindow.maximizedOrFull ? 0 : 1
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 2
            color: "#eeeeee"
        }

        RostLeftPanel {
            id: leftPanel
            objectName: "leftPanel"
            SplitView.preferredWidth: 300
            SplitView.minimumWidth: 200
            SplitView.maximumWidth: 330
            visible: mainWindow.wideEnough
        }

        RostRightPanel {
            id: rightPanel
            objectName: "rightPanel"
            SplitView.fillWidth: true
            visible: !mainWindow.showConflictResolution
        }

        ScreenSlot {
            id: conflictView
            objectName: "conflictView"
            SplitView.fillWidth: true
            visible: mainWindow.showConflictResolution
            file: "merge/RostConflictResolutionView.qml"
            onLoaded: {
                if (item && item.accountListViewRef !== undefined)
                    item.accountListViewRef = Qt.binding(function() { return leftPanel.accountListViewRef() })
            }
        }
    }

    // Update prompt: reused for every offer.
    FluContentDialog {
        id: updateDialog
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

    function onCheckVersionCompletion(resultCode, newVersion, downloadUrl) {
        if (resultCode === 201) {
            if (autoCheckUpdates) {
                autoCheckUpdates = false
                return
            }
            showInfo(APP_PRODUCT_NAME + " " + APP_VERSION + " is currently the newest version available.")
        } else if (resultCode === 403) {
            showError("Requests are too frequent, please try again later.")
        } else if (resultCode === 400) {
            updateDialog.message = "A new version of " + APP_PRODUCT_NAME + " is available! \r\n" + APP_PRODUCT_NAME
                    + " " + newVersion + " is now available---you have " + APP_VERSION
                    + ". Would you like to download it now?"
            updateDialog.downloadUrl = downloadUrl
            updateDialog.newAppVersion = newVersion
            updateDialog.open()
        }
    }

    Component.onCompleted: {
        console.log("main qml onCompleted")
        if (!accountListModel || accountListModel.rowCount() === 0)
            utils.openPopup("dialogs/RostAddAccount.qml", mainLayout)
        if (RostTessora) {
            // Connected once, before the automatic check, and never undone.
            RostTessora.checkVersionCompletion.connect(mainWindow.onCheckVersionCompletion)
            RostTessora.checkVersionUpdates()
        }
    }
}
