import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import CloudServer 1.0
import RostEnums 1.0

// The signed-in accounts; the current row is the expanded account whose list modes
// drive the contact list.
ListView {
    id: list
    objectName: "accountListView"

    property int expansionAccountIndex: -1
    property string expansionAccountName: ""
    property var expansionAccountId
    // Addresses whose changes were already fetched during this run.
    property var updatedAccount: []
    property bool newAccountAdded: false
    // Ids of the accounts whose contacts are being fetched (their update buttons spin).
    property var busyAccounts: []
    // The account a renewed sign-in was asked for, so that it is the one selected afterwards.
    property string reauthorizingAccount: ""

    function currentAccountId() {
        return expansionAccountId
    }

    model: accountListModel
    clip: true
    currentIndex: -1
    highlightFollowsCurrentItem: false
    // The current row is the expanded account: the arrow keys move the focus
    // between the rows' headers and list modes instead.
    keyNavigationEnabled: false
    Keys.onPressed: {
        event.accepted = (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                         && FluKeys.moveFocus(list, event.key === Qt.Key_Down)
    }
    FluFocusInView {
        flickable: list
    }
    boundsBehavior: Flickable.StopAtBounds
    implicitHeight: contentHeight
    ScrollBar.vertical: ScrollBar {}

    // ---- rows of the model, read outside the delegates ------------------------
    readonly property int nameRole: 257
    readonly property int idRole: 258

    function rowCount() {
        return accountListModel ? accountListModel.rowCount() : 0
    }
    function rowValue(row, role) {
        return accountListModel.data(accountListModel.index(row, 0), role)
    }
    function rowOfId(accountId) {
        for (var i = 0; i < rowCount(); ++i) {
            if (rowValue(i, idRole) === accountId)
                return i
        }
        return -1
    }
    function rowOfEmail(email) {
        for (var i = 0; i < rowCount(); ++i) {
            if (String(rowValue(i, nameRole)).toLowerCase() === String(email).toLowerCase())
                return i
        }
        return -1
    }
    function expandedRow() {
        return currentIndex >= 0 ? currentItem : null
    }

    // ---- busy state of the update buttons --------------------------------------
    function setBusy(accountId, on) {
        var ids = busyAccounts.filter(function(id) { return id !== accountId })
        if (on)
            ids.push(accountId)
        busyAccounts = ids
    }
    function isBusy(accountId) {
        return busyAccounts.indexOf(accountId) >= 0
    }

    // ---- selection -------------------------------------------------------------
    function storeExpansion(row, index) {
        expansionAccountId = row.accountId
        expansionAccountName = row.emailName
        expansionAccountIndex = index
    }

    function resetExpansion() {
        expansionAccountId = -1
        expansionAccountName = ""
        expansionAccountIndex = -1
    }

    // Shows nothing of any account: the state of an empty account list.
    function clearShownAccount() {
        if (contactsListModel)
            contactsListModel.updateContactsList(-1, RostEnums.AllContacts)
        if (labelsListModel)
            labelsListModel.updateLabelList(-1, "")
        if (contacInfoModel)
            contacInfoModel.showContactInfo(null)
        signalHub.sendContactsListMode(RostEnums.AllContacts)
        resetExpansion()
    }

    onCurrentIndexChanged: {
        if (newAccountAdded || currentIndex < 0 || !currentItem)
            return
        var row = currentItem
        console.log("currentAccountChanged === >", row.emailName)
        storeExpansion(row, currentIndex)
        if (labelsListModel)
            labelsListModel.updateLabelList(row.accountId, row.emailName)
        if (row.allowGettingUpdatedContacts() && updatedAccount.indexOf(row.emailName) < 0) {
            row.lockContactsUpdate()
            markFetched(row.emailName)
            requestGetUpdatedContacts(row.emailName, false)
        } else {
            row.triggerFunctionButton()
        }
    }

    function markFetched(email) {
        if (updatedAccount.indexOf(email) >= 0)
            return
        var fetched = updatedAccount.slice()
        fetched.push(email)
        updatedAccount = fetched
    }

    function requestGetUpdatedContacts(accountName, allContact) {
        RostCloudServer.spdlog_msg("requestGetUpdatedContacts => accountName: " + accountName + ".")
        var row = rowOfEmail(accountName)
        var accountId = row >= 0 ? rowValue(row, idRole) : -1
        awaitFetch(accountId)
        setBusy(accountId, true)
        // The first frame shows the emptied list and the busy ring at once; the
        // fetch (a token refresh, the pass) goes out once it is drawn.
        if (firstFrame.shown)
            startFetch(accountName, allContact, accountId)
        else
            fetchesAfterFirstFrame = fetchesAfterFirstFrame.concat([[accountName, allContact, accountId]])
    }
    property var fetchesAfterFirstFrame: []
    Connections {
        target: firstFrame
        function onShownChanged() {
            var fetches = list.fetchesAfterFirstFrame
            list.fetchesAfterFirstFrame = []
            for (var i = 0; i < fetches.length; ++i)
                list.startFetch(fetches[i][0], fetches[i][1], fetches[i][2])
        }
    }
    function startFetch(accountName, allContact, accountId) {
        // false: no pass was started (none will report), so nothing is waited for;
        // unless the refusal was reported already (an expired sign-in), which
        // ended the fetch and showed the list again.
        if (RostCloudServer.get_modified_contacts(accountName, allContact === true) === false && isBusy(accountId))
            fetchEnded(accountId, true)
    }

    // What a fetch's end says. A fetch that starts makes the last one's word
    // stale, and a fetch's own word takes the place of any still shown.
    readonly property var fetchStatusTexts: ["Contacts are up to date.", "Failed to update contact.",
                                             "Failed to fetch and update contact list."]
    function clearFetchStatus() {
        for (var i = 0; i < fetchStatusTexts.length; ++i)
            mainWindow.infoBar.removeText(fetchStatusTexts[i])
    }
    function showFetchStatus(kind, text) {
        clearFetchStatus()
        if (kind === "error")
            mainWindow.showError(text)
        else
            mainWindow.showInfo(text)
    }

    // The contact list waits for the account's contacts: emptied now, in the
    // expanded row's list mode; the list model shows them again when the engine
    // completes the fetch.
    function awaitFetch(accountId) {
        clearFetchStatus()
        var row = expandedRow()
        if (row && row.currentActiveButton < 0)
            row.currentActiveButton = RostEnums.AllContacts
        var mode = row ? row.currentActiveButton : RostEnums.AllContacts
        signalHub.sendContactsListMode(mode)
        if (contactsListModel)
            contactsListModel.clearForFetch(accountId, mode)
        signalHub.sendUpdateContactList()
    }

    // The fetch of an account is over (done, failed or never started). The list
    // model shows a completed fetch's contacts itself; `reshow`: no completion
    // comes, the expanded row shows its list again.
    function fetchEnded(accountId, reshow) {
        setBusy(accountId, false)
        signalHub.sendStopUpdateContactList()
        var row = expandedRow()
        if (!row)
            return
        if (labelsListModel)
            labelsListModel.updateLabelList(row.accountId, row.emailName)
        if (reshow)
            row.triggerFunctionButton()
        else if (row.currentActiveButton === RostEnums.MergeAndRevise)
            signalHub.sendConflictsRescan()
    }

    // Selects the account after a sign-in, without a second fetch: the engine's
    // download is already running. Called with newAccountAdded set, which it clears.
    function selectSignedInAccount(knownIds) {
        var target = -1
        for (var i = 0; i < rowCount() && target < 0; ++i) {
            if (knownIds.indexOf(rowValue(i, idRole)) < 0)
                target = i
        }
        if (target < 0 && reauthorizingAccount.length > 0)
            target = rowOfEmail(reauthorizingAccount)
        if (target < 0)
            target = rowCount() - 1
        reauthorizingAccount = ""
        if (target < 0) {
            newAccountAdded = false
            return
        }
        currentIndex = target
        forceLayout()
        var row = currentItem
        if (row) {
            row.lockContactsUpdate()
            storeExpansion(row, target)
            markFetched(row.emailName)
            setBusy(row.accountId, true)
            if (labelsListModel)
                labelsListModel.updateLabelList(row.accountId, row.emailName)
        }
        awaitFetch(row ? row.accountId : -1)
        newAccountAdded = false
    }

    function refreshCounts() {
        var row = expandedRow()
        if (row)
            row.refreshCounts()
    }

    function conflictTotal(values) {
        var sum = 0
        if (!values)
            return 0
        for (var key in values) {
            var n = Number(values[key])
            if (!isNaN(n))
                sum += n
        }
        return sum
    }

    delegate: AccountListViewDelegate {
        id: rowItem
        busy: list.isBusy(accountId)
        onItemClicked: list.currentIndex = (list.currentIndex === index ? -1 : index)
        onButtonActive: {
            signalHub.sendContactsListMode(contactsListMode)
            if (contactsListModel)
                contactsListModel.updateContactsList(accountId, contactsListMode)
        }
        onUpdateBtnClicked: {
            lockContactsUpdate()
            list.markFetched(emailName)
            currentActiveButton = RostEnums.AllContacts
            // A locked row only shows its stored contacts when it becomes current.
            list.currentIndex = index
            list.requestGetUpdatedContacts(emailName, true)
        }
    }

    Connections {
        target: RostCloudServer

        // Changes made away from the contact list (Merge & fix, say) change the counts too.
        function onOnMergerContactComplated(errCode, errorMessage) {
            list.refreshCounts()
        }
        function onOnMergerAllContactComplated(errCode, errorMessage) {
            list.refreshCounts()
        }
        function onOnDeletedContactComplated(errCode, errorMessage) {
            list.refreshCounts()
        }
        function onOnRestoryCompleted(success, failed) {
            list.refreshCounts()
        }
        function onOnImportCompleted(success, failed) {
            list.refreshCounts()
        }
        function onOnCreateContactComplated(errCode, errorMessage) {
            list.refreshCounts()
        }
        function onOnSyncDataComplaged(action, ids, errCode, errMessage) {
            list.refreshCounts()
        }
        function onOnManageFavoritesComplated(account_id, action, api_group_id, errCode, errorMessage) {
            list.refreshCounts()
        }

        function onOnAddACountComplated(account_id, errCode, errorMessage) {
            if (errCode === 0) {
                if (list.expansionAccountId === account_id && list.currentIndex >= 0)
                    list.showFetchStatus("info", "Contacts are up to date.")
            } else {
                RostCloudServer.spdlog_msg("onOnAddACountComplated => errorMessage: " + errorMessage + "  accountId:"
                                           + account_id + ",errCode:" + errCode)
                list.showFetchStatus("error", "Failed to update contact.")
            }
            list.fetchEnded(account_id)
        }

        function onOnAddGroupComplated(account_id, errCode, errMessage) {
            if (errCode === 0) {
                if (list.expansionAccountId === account_id && list.currentIndex >= 0 && labelsListModel)
                    labelsListModel.updateLabelList(account_id, list.expansionAccountName)
            } else {
                RostCloudServer.spdlog_msg("onOnAddGroupComplated => errMessage: " + errMessage + "  accountId:"
                                           + account_id + ",errCode:" + errCode)
            }
        }

        function onOnAuthorizedError(errorCode, actionCode, accountEmail) {
            var row = list.rowOfEmail(accountEmail)
            var accountId = row >= 0 ? list.rowValue(row, list.idRole) : -1
            if (actionCode === RostEnums.ACTION_GET_UPDATE_CONTACTS) {
                list.fetchEnded(accountId, true)
                if (errorCode > 1) {
                    RostCloudServer.spdlog_msg("onOnAuthorizedError => ACTION_GET_UPDATE_CONTACTS, accountEmail : "
                                               + accountEmail + ". errCode:" + errorCode + ",actionCode:" + actionCode
                                               + " ")
                    list.showFetchStatus("error", "Failed to fetch and update contact list.")
                }
            } else {
                list.setBusy(accountId, false)
                signalHub.sendStopUpdateContactList()
            }
            if (errorCode === 1) {
                mainWindow.showError("The account authorization has expired, please reauthorize.")
                list.reauthorizingAccount = accountEmail
                signalHub.sendReAuthorizationAccount(accountEmail, actionCode)
            }
        }

        function onOnAuthorizedCompleted(updated) {
            if (updated) {
                var known = []
                for (var i = 0; i < list.rowCount(); ++i)
                    known.push(list.rowValue(i, list.idRole))
                // The model reset must not start a fetch of whichever row becomes current.
                list.newAccountAdded = true
                accountListModel.updateAccountList()
                list.selectSignedInAccount(known)
            } else {
                mainWindow.showError("The authorization may have completed or timed out, please re-authorize.")
            }
        }
    }

    Connections {
        target: signalHub

        function onSetConflictsCount(accountId, values) {
            var row = list.expandedRow()
            if (row && row.accountId === accountId)
                row.setConflictsCount(list.conflictTotal(values))
        }

        function onSetAllContactsCount(value) {
            list.refreshCounts()
        }

        function onSetContactsListMode(mode) {
            if (mode !== RostEnums.LabelFiltered && mode !== RostEnums.SearchResults)
                return
            var row = list.expandedRow()
            if (row)
                row.currentActiveButton = -1
        }

        function onRemovedAccount(index) {
            // Nothing of a removed account stays on screen, whichever accounts remain.
            if (list.rowCount() === 0 || list.rowOfId(list.expansionAccountId) < 0) {
                list.currentIndex = -1
                list.clearShownAccount()
            } else if (list.currentIndex >= 0) {
                list.expansionAccountIndex = list.currentIndex
            }
        }
    }

    // A reload of the accounts (a new default account moves to the top) makes new
    // rows; the account that was shown stays shown, in its list mode, without a fetch.
    property var shownBeforeReload: null
    Connections {
        target: accountListModel
        function onModelAboutToBeReset() {
            var row = list.expandedRow()
            list.shownBeforeReload = list.newAccountAdded || !row ? null
                                   : { "id": row.accountId, "mode": row.currentActiveButton }
        }
        function onModelReset() {
            // After the view itself has taken in the reset.
            Qt.callLater(list.restoreShownAccount)
        }
    }
    function restoreShownAccount() {
        var shown = shownBeforeReload
        shownBeforeReload = null
        var index = shown ? rowOfId(shown.id) : -1
        if (index < 0)
            return
        forceLayout()
        var row = itemAtIndex(index)
        if (row) {
            row.lockContactsUpdate()
            row.currentActiveButton = shown.mode < 0 ? RostEnums.AllContacts : shown.mode
        }
        if (currentIndex !== index)
            currentIndex = index
        else if (row)
            row.triggerFunctionButton()
    }

    // At start the default account (the model puts it first) is shown at once.
    Component.onCompleted: {
        if (rowCount() > 0)
            currentIndex = 0
    }
}
