import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import com.vorlane.style 1.0
import RostEnums 1.0
import Tessora 1.0
import "../"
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
    // Below this the account panel has no room beside the contacts: it slides in
    // over them from the accounts button of the title bar.
    readonly property bool wideEnough: width >= 850

    appBar: RostAppBar {
        id: rostAppBar
        height: 45
        iconSize: 28
        title: mainWindow.width < 540 ? "" : mainWindow.title
        // Where the title ends; the search row starts there at the latest.
        readonly property int titleEnd: 10 + iconSize + (title.length > 0 ? 8 + Math.ceil(titleMetrics.advanceWidth) : 0) + 24
        searchBoxLeftMargin: mainWindow.wideEnough ? Math.max(leftSlot.width, titleEnd) : titleEnd
        searchBoxDelegate: searchBoxComponent
        onMenuClicked: appMenu.get().openBelow(rostAppBar.menuButton)
        onSettingsClicked: utils.openPopup("settings/Setting.qml", mainLayout)
        OnFirstUse {
            id: appMenu
            parentItem: rostAppBar
            file: "menus/AppMenu.qml"
        }
        TextMetrics {
            id: titleMetrics
            font.family: "Arial"
            font.pixelSize: 15
            text: rostAppBar.title
        }
    }

    // The search row of the title bar: the accounts button while the account panel
    // is out of the window, and the search box in the room left before the bar's buttons.
    Component {
        id: searchBoxComponent
        Row {
            spacing: 8
            readonly property int room: mainWindow.width - rostAppBar.searchBoxLeftMargin
                                        - rostAppBar.settingsButton.parent.width - 12
            FluIconButton {
                id: accountsButton
                objectName: "accountsButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: !mainWindow.wideEnough
                width: 36
                height: 32
                padding: 0
                iconSource: "qrc:/res/svg/accounts.svg"
                iconSize: 22
                hoverColor: "#3A8BD9"
                pressColor: "#5FA2E0"
                ToolTip.visible: hovered
                ToolTip.text: "Accounts and tags"
                ToolTip.delay: 500
                onClicked: accountDrawer.open()
            }
            FluAutoSuggestBox {
                id: searchBox
                objectName: "searchBox"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(80, Math.min(300, parent.room - (accountsButton.visible ? accountsButton.width + parent.spacing : 0)))
                height: 30
                model: searchBoxList
                placeholderText: "Search"
                placeholderNormalColor: "#747474"
                placeholderFocusColor: "#747474"
                backgroundColor: "#ffffff"
                iconSource: "qrc:/res/svg/search.svg"
                iconSize: 20
                itemFont: RostTextStyle.Body
                itemText: function (name) { return RostTextStyle.isolated(name) }
                // What tells people of the same name apart.
                itemDetail: function (row, name) { return mainWindow.suggestionDetail(row, name) }
                // Milliseconds without a keystroke before the suggestions are read:
                // one query per pause in typing, not one per key.
                property int suggestionPause: 150
                // Nothing is said about the results of a text still being typed.
                emptyText: suggestionTimer.running ? "" : "No results found"
                // The suggestions are the first matches; the rest are not counted.
                moreText: searchBoxList && searchBoxList.hasMore ? "more…" : ""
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
                onAccepted: showAll()
                // Every match, in the contact list.
                onMoreClicked: showAll()
                function showAll() {
                    suggestionTimer.stop()
                    mainWindow.showSearchResult(text)
                    searchBox.focus = false
                    mainLayout.forceActiveFocus()
                }
                // Leaving the search results leaves the search behind.
                Connections {
                    target: signalHub
                    function onSetContactsListMode(mode) {
                        if (mode !== RostEnums.SearchResults && searchBox.text.length > 0)
                            searchBox.text = ""
                    }
                }
                Timer {
                    id: suggestionTimer
                    objectName: "suggestionTimer"
                    interval: searchBox.suggestionPause
                    onTriggered: mainWindow.updateSearchBoxList(searchBox.text)
                }
            }
        }
    }

    function searchText(text) {
        return String(text).replace(/\s/g, "")
    }

    // The first e-mail address, else the company, of a suggested contact: what
    // tells people of the same name apart. The rows' e-mails are read with them.
    function suggestionDetail(row, name) {
        if (!row || !row.contactPtr)
            return ""
        var contact = row.contactPtr
        if (contact.emailsCount() > 0)
            return RostTextStyle.isolated(String(contact.getInfoData(0, "email", 1)))
        var whole = contactsListModel.loadContactById(contact.id())
        var company = whole ? whole.value("organization") : ""
        return company ? RostTextStyle.isolated(String(company)) : ""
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
            // A list chosen in the sliding account panel is shown at once.
            accountDrawer.close()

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

    ServiceBusyNotice {
        infoBar: mainWindow.infoBar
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

        // The account panel's place beside the contacts (the panel itself is below).
        Item {
            id: leftSlot
            objectName: "leftPanelSlot"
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
            active: mainWindow.showConflictResolution
            file: "merge/RostConflictResolutionView.qml"
            onLoaded: {
                if (item && item.accountListViewRef !== undefined)
                    item.accountListViewRef = Qt.binding(function() { return leftPanel.accountListViewRef() })
            }
        }
    }

    // One account panel, beside the contacts in a wide window and in the drawer
    // in a narrow one: it keeps what it shows (the expanded account, its lists)
    // when the window changes width.
    RostLeftPanel {
        id: leftPanel
        objectName: "leftPanel"
        parent: mainWindow.wideEnough ? leftSlot : drawerContent
        anchors.fill: parent
    }

    Drawer {
        id: accountDrawer
        objectName: "accountDrawer"
        edge: Qt.LeftEdge
        y: rostAppBar.height
        width: Math.min(300, mainWindow.width - 60)
        height: mainWindow.height - y
        interactive: !mainWindow.wideEnough
        padding: 0
        background: Rectangle {
            color: "#f7f7f7"
        }
        contentItem: Item {
            id: drawerContent
        }
    }
    onWideEnoughChanged: accountDrawer.close()

    // Update prompt: made for the first offer, reused for every later one.
    OnFirstUse {
        id: updateDialog
        parentItem: mainWindow.contentItem
        file: "dialogs/RostUpdateDialog.qml"
    }

    readonly property string newestVersionText: APP_PRODUCT_NAME + " " + APP_VERSION
                                                + " is currently the newest version available."
    readonly property string updateCheckFailedText: "Could not check for updates, please try again later."
    readonly property string updateTooFrequentText: "Requests are too frequent, please try again later."
    // The text of the last "skipped version" answer still shown.
    property string updateSkippedText: ""

    // An answer of the update check takes the place of the earlier answers
    // still shown: after a check that worked, an earlier failure is no longer true.
    function showUpdateAnswer(kind, text) {
        var earlier = [newestVersionText, updateCheckFailedText, updateTooFrequentText, updateSkippedText]
        for (var i = 0; i < earlier.length; ++i) {
            if (earlier[i].length > 0)
                infoBar.removeText(earlier[i])
        }
        if (kind === "error")
            showError(text)
        else if (kind === "info")
            showInfo(text)
    }

    // "Check for Updates": every answer is shown, also a failure and an offer
    // of a version the user chose to skip (which the check does not report).
    function checkForUpdatesNow() {
        autoCheckUpdates = false
        var answered = false
        var onAnswer = function() { answered = true }
        RostTessora.checkVersionCompletion.connect(onAnswer)
        var offered = RostTessora.checkVersionUpdates()
        RostTessora.checkVersionCompletion.disconnect(onAnswer)
        if (!answered && offered) {
            var skipped = "You have chosen to skip version " + RostTessora.ignoredVersion + "."
            showUpdateAnswer("info", skipped)
            updateSkippedText = skipped
        }
    }

    function onCheckVersionCompletion(resultCode, newVersion, downloadUrl) {
        if (resultCode === 201) {
            if (autoCheckUpdates)
                return
            // The newest version is installed: an older offer no longer stands.
            if (updateDialog.object)
                updateDialog.object.close()
            showUpdateAnswer("info", newestVersionText)
        } else if (resultCode === 403) {
            showUpdateAnswer("error", updateTooFrequentText)
        } else if (resultCode === 400) {
            showUpdateAnswer("", "")
            var prompt = updateDialog.get()
            prompt.message = "A new version of " + APP_PRODUCT_NAME + " is available! \r\n" + APP_PRODUCT_NAME
                    + " " + newVersion + " is now available---you have " + APP_VERSION
                    + ". Would you like to download it now?"
            prompt.downloadUrl = downloadUrl
            prompt.newAppVersion = newVersion
            prompt.open()
        } else if (!autoCheckUpdates) {
            showUpdateAnswer("error", updateCheckFailedText)
        }
    }

    // The automatic update check: quiet unless there is something to do; it
    // answers before it returns.
    function checkUpdatesAtStart() {
        if (!RostTessora || !autoCheckUpdates)
            return
        RostTessora.checkVersionUpdates()
        autoCheckUpdates = false
    }

    // What the first frame does not show goes out once it is drawn.
    Connections {
        target: firstFrame
        // After the first frame's other work (the first account's fetch) has started.
        function onShownChanged() { Qt.callLater(mainWindow.checkUpdatesAtStart) }
    }

    Component.onCompleted: {
        console.log("main qml onCompleted")
        if (!accountListModel || accountListModel.rowCount() === 0)
            utils.openPopup("dialogs/RostAddAccount.qml", mainLayout)
        // Connected once, before the automatic check, and never undone.
        if (RostTessora)
            RostTessora.checkVersionCompletion.connect(mainWindow.onCheckVersionCompletion)
        firstFrame.watch(mainWindow)
    }
}
