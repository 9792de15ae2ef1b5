import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import com.vorlane.style 1.0
import "../contactlist"
import "../details"
import "../shared"

// Toolbar above the contact list and the contact details.
Item {
    id: rightPanel
    // Too narrow for the list beside the details: one of them at a time, the
    // list first; a contact clicked shows its details, with a way back.
    readonly property bool narrow: width < 520
    property bool detailsShown: false

    function contactsListViewRef() {
        return contactsList
    }

    Connections {
        target: signalHub
        function onSetContactsListMode(mode) {
            contactsList.setListViewMode(mode)
            contactsInfo.viewMode = mode
            rightPanel.detailsShown = false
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
                visible: !rightPanel.narrow || !rightPanel.detailsShown
                ContactsListView {
                    id: contactsList
                    anchors.fill: parent
                    onRowChosen: rightPanel.detailsShown = true
                }
                FocusTaker {}
            }

            Item {
                objectName: "contactInfoPart"
                SplitView.fillWidth: true
                SplitView.minimumWidth: 200
                visible: !rightPanel.narrow || rightPanel.detailsShown
                FluIconButton {
                    id: backButton
                    objectName: "backToListButton"
                    visible: rightPanel.narrow
                    x: 12
                    y: 8
                    height: 32
                    iconSource: "qrc:/res/svg/contact.svg"
                    iconSize: 18
                    text: "Back to the list"
                    font: RostTextStyle.Body
                    onClicked: rightPanel.detailsShown = false
                }
                ContactsInfoView {
                    id: contactsInfo
                    anchors.fill: parent
                    anchors.topMargin: backButton.visible ? backButton.y + backButton.height : 0
                    contactsListViewRef: contactsList
                }
                FocusTaker {}
            }
        }
    }
}
