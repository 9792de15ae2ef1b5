import QtQuick 2.15
import QtQuick.Controls 2.15
import FluentUI 1.0
import com.vorlane.style 1.0
import "../dialogs"

// The settings dialog: General, Conflicts, Export Fields and Account tabs.
// Every change is stored at once; only the close cross closes it.
FluPopup {
    id: dialog
    objectName: "settingDialog"
    width: 620
    height: Math.min(mainWindow.height - 60, 500)
    radius: 8
    backgroundColor: "#FFFFFF"
    title: "Settings"

    contentItem: Item {
        clip: true
        FluTabControl {
            id: tabs
            objectName: "settingTabs"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: topBar.bottom
            anchors.bottom: parent.bottom
            anchors.topMargin: 10
            anchors.leftMargin: 30
            anchors.rightMargin: 30
            anchors.bottomMargin: 16
            titleFont: RostTextStyle.TitleLarge
            textColor: "#666666"
            currentColor: "#0F6CBD"
            titleSpacing: 50
            headerHeight: 36

            FluTabPage {
                objectName: "generalPage"
                title: "General"
                contentDelegate: Component { GeneralTab {} }
            }
            FluTabPage {
                objectName: "conflictsPage"
                title: "Conflicts"
                contentDelegate: Component { ConflictsTab {} }
            }
            FluTabPage {
                objectName: "exportFieldsPage"
                title: "Export Fields"
                contentDelegate: Component { ExportFieldsTab {} }
            }
            FluTabPage {
                objectName: "accountPage"
                title: "Account"
                contentDelegate: Component {
                    Flickable {
                        id: accountScroller
                        clip: true
                        contentHeight: accountTab.implicitHeight + 10
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}
                        FluFocusInView {
                            flickable: accountScroller
                        }
                        AccountManagerTab {
                            id: accountTab
                            width: parent.width
                        }
                    }
                }
            }
        }

        // After the tabs: the close cross is last in the Tab order.
        Rectangle {
            id: topBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 30
            radius: dialog.radius
            color: "#F7F7F7"
            // Square lower corners under the rounded upper ones.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }
            RostDialogCloseButton {
                objectName: "settingClose"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 26
                height: 26
                iconSize: 13
                textColor: "#666666"
                hoverColor: "#E6E6E6"
                onClicked: dialog.close()
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
    }
}
