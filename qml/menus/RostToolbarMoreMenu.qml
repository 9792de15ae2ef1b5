import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// The tool bar's "More" menu, made on first use under the tool bar (`toolBar`):
// its buttons that did not fit, as the same actions.
FluMenu {
    objectName: "toolbarMoreMenu"
    itemFont: RostTextStyle.Body
    width: 220

    component MoreItem: FluMenuItem {
        property var button
        objectName: "more:" + button.objectName
        visible: toolBar.inMenu(button)
        height: visible ? implicitHeight : 0
        enabled: !button.btnDisabled
        iconSource: button.btnIconSource
        text: button.btnText
    }

    MoreItem { button: newButton; onTriggered: toolBar.newContact() }
    MoreItem { button: editButton; onTriggered: toolBar.editContact() }
    MoreItem { button: deleteButton; onTriggered: toolBar.contactsListViewRef.confirmDelete(toolBar.currentRow()) }
    MoreItem { button: restoreButton; onTriggered: toolBar.contactsListViewRef.restoreRows(toolBar.currentRow()) }
    MoreItem { button: addFavoritesButton; onTriggered: toolBar.favoritesManager.addToFavorites(toolBar.currentRow()) }
    MoreItem {
        button: removeFavoritesButton
        onTriggered: toolBar.favoritesManager.removeFromFavorites(toolBar.currentRow())
    }
    MoreItem { button: manageButton; onTriggered: toolBar.openManageMenu(moreButton) }
}
