import QtQuick 2.15
import QtQuick.Controls 2.15
import "../contactlist"
import "../details"
import "../shared"

// Toolbar above the contact list and the contact details.
Item {
    id: rightPanel
    readonly property bool listVisible: width >= 520

    function contactsListViewRef() {
        return contactsList
    }

    Connections {
        target: signalHub
        function onSetContactsListMode(mode) {
            contactsList.setListViewMode(mode)
            contactsInfo.viewMode = mode
        }
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 60
            clip: true
            RightPanelToolBar {
                anchors.fill: parent
                contactsListViewRef: contactsList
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
                ContactsListView {
                    id: contactsList
                    anchors.fill: parent
                }
                FocusTaker {}
            }

            Item {
                objectName: "contactInfoPart"
                SplitView.fillWidth: true
                SplitView.minimumWidth: 200
                ContactsInfoView {
                    id: contactsInfo
                    anchors.fill: parent
                    contactsListViewRef: contactsList
                }
                FocusTaker {}
            }
        }
    }
}
