import QtQuick 2.15
import QtQuick.Controls 2.15
import RostEnums 1.0
import RoundedImage 1.0
import com.vorlane.style 1.0
import "../component"

// Toolbar above the contact list and the contact details.
Item {
    id: rightPanel
    readonly property bool listVisible: width >= 520

    function contactsListViewRef() {
        return listSlot.item
    }

    Connections {
        target: signalHub
        function onSetContactsListMode(mode) {
            if (listSlot.item && listSlot.item.setListViewMode !== undefined)
                listSlot.item.setListViewMode(mode)
            if (infoSlot.item && infoSlot.item.viewMode !== undefined)
                infoSlot.item.viewMode = mode
        }
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 60
            ScreenSlot {
                id: toolBarSlot
                objectName: "toolBarSlot"
                anchors.fill: parent
                file: "component/RightPanelToolBar.qml"
            }
            FocusTaker {}
        }

        HorizontalSplitLine {
            width: parent.width
        }

        SplitView {
            width: parent.width
            height: parent.height - 61
            orientation: Qt.Horizontal
            handle: Rectangle {
                implicitWidth: 2
                color: "#eeeeee"
            }

            Item {
                objectName: "contactListPart"
                SplitView.preferredWidth: 300
                SplitView.minimumWidth: 200
                SplitView.maximumWidth: 400
                visible: rightPanel.listVisible
                ScreenSlot {
                    id: listSlot
                    objectName: "contactListSlot"
                    anchors.fill: parent
                    file: "contactList/ContactsListView.qml"
                    fallback: plainContactList
                }
                FocusTaker {}
            }

            Item {
                objectName: "contactInfoPart"
                SplitView.fillWidth: true
                SplitView.minimumWidth: 200
                ScreenSlot {
                    id: infoSlot
                    objectName: "contactInfoSlot"
                    anchors.fill: parent
                    file: "contactInfo/ContactsInfoView.qml"
                    onLoaded: {
                        if (item && item.contactsListViewRef !== undefined)
                            item.contactsListViewRef = Qt.binding(function() { return listSlot.item })
                    }
                }
                FocusTaker {}
            }
        }
    }

    // Stand-in contact list while the full one is not in the bundle.
    Component {
        id: plainContactList
        ListView {
            id: list
            objectName: "plainContactList"
            property int listMode: RostEnums.AllContacts
            function setListViewMode(mode) { listMode = mode }
            clip: true
            model: contactsListModel
            // The account row shows how many contacts its current mode holds.
            Connections {
                target: contactsListModel
                function onContactsListUpdated() {
                    if (list.listMode !== RostEnums.MergeAndRevise)
                        signalHub.sendContactsCount(contactsListModel.rowCount())
                }
            }
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                width: list.width
                height: 44
                color: rowMouse.containsMouse ? "#f5f5f5" : "transparent"
                RoundedImage {
                    id: picture
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36
                    asynchronous: true
                    source: model.avatar !== undefined ? model.avatar : ""
                }
                Text {
                    objectName: "contactName"
                    anchors.left: picture.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.displayName !== undefined ? model.displayName : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: RostTextStyle.Body14
                    color: "#333333"
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                }
            }
        }
    }
}
