import QtQuick 2.15
import FluentUI 1.0
import "qrc:/qml/setting"

// Hosts the account tab in the running window until the settings dialog does.
FluPopup {
    id: host
    objectName: "accountTabHost"
    width: 560
    height: 420
    contentItem: Item {
        AccountManagerTab {
            anchors.top: parent.top
            anchors.topMargin: 40
            anchors.horizontalCenter: parent.horizontalCenter
        }
        FluButton {
            objectName: "accountTabHostClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            text: "Close"
            onClicked: host.close()
        }
    }
}
