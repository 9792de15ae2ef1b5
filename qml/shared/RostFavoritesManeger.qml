import QtQuick 2.15
import CloudServer 1.0

// Adds the contact of a list row to the favourites or removes it, and reports
// the result of every favourite change, wherever it was started.
Item {
    id: favorites
    objectName: "favoritesManager"
    visible: false

    function change(index, isAdd) {
        if (!contactsListModel.addContactToFavorites(index, isAdd)) {
            // Refused at once: no completion will come.
            mainWindow.showError(isAdd ? "Failed to add the contact to favorites."
                                       : "Failed to remove the contact from favorites.")
            return false
        }
        return true
    }

    function addToFavorites(index) {
        return change(index, true)
    }

    function removeFromFavorites(index) {
        return change(index, false)
    }

    Connections {
        target: RostCloudServer
        function onOnManageFavoritesComplated(accountId, action, apiGroupId, errorCode, errMsg) {
            var add = action === "add"
            if (errorCode !== 0) {
                RostCloudServer.spdlog_msg("ManageFavoritesComplated ==> Failed to sync favorites.  apiGroupId:"
                                           + apiGroupId + ", errCode:" + errorCode + ", errMsg:" + errMsg)
                mainWindow.showError(add ? "Failed to add the contact to favorites."
                                         : "Failed to remove the contact from favorites.", errMsg)
                return
            }
            mainWindow.showInfo(add ? "Successfully added the contact to favorites."
                                    : "Successfully removed the contact from favorites.")
        }
    }
}
