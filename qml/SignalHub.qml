import QtQuick 2.15

// The screens' event hub: each send function only emits its signal.
QtObject {
    signal setContactsListMode(int mode)
    signal setConflictsCount(int accountId, var values)
    signal setAllContactsCount(int value)
    signal conflictsRescan(bool showIgnore)
    signal setLabelName(string labelName, string labelApiId)
    signal addToFavorites()
    signal removedAccount(int index)
    signal updatedContactsData()
    signal updateContactList()
    signal stopUpdateContactList()
    signal reAuthorizationAccount(string account, int actionCode)
    signal openAddAccountWindow()
    signal startRestoreContacts()
    signal updatedConflictsSetting()

    function sendContactsListMode(mode) { setContactsListMode(mode) }
    function sendConflictsCount(accountId, values) { setConflictsCount(accountId, values) }
    function sendContactsCount(value) { setAllContactsCount(value) }
    function sendConflictsRescan(showIgnore) { conflictsRescan(showIgnore === undefined ? false : showIgnore) }
    function sendLabelName(labelName, labelApiId) { setLabelName(labelName, labelApiId) }
    function sendRemovedAccount(index) { removedAccount(index) }
    function sendUpdateContactList() { updateContactList() }
    function sendStopUpdateContactList() { stopUpdateContactList() }
    function sendReAuthorizationAccount(account, actionCode) { reAuthorizationAccount(account, actionCode) }
    function sendOpenAddAccount() { openAddAccountWindow() }
    function sendStartRestoreContacts() { startRestoreContacts() }
    function sendConflictsSettingUpdated() { updatedConflictsSetting() }
    function sendAddToFavorites() { addToFavorites() }
    function sendUpdatedContact() { updatedContactsData() }
}
