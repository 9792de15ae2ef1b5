import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Row of text tabs over the page of the current one. Pages are FluTabPage children.
Item {
    id: control
    default property list<FluTabPage> pages
    property int currentIndex: 0
    property font titleFont: FluTextStyle.subtitle
    property color textColor: "#666666"
    property color currentColor: FluTheme.primaryColor
    property int titleSpacing: 50
    property int headerHeight: 36
    property int headerLeftMargin: 0

    ListView {
        id: header
        objectName: "tabHeader"
        anchors.left: parent.left
        anchors.leftMargin: control.headerLeftMargin
        anchors.right: parent.right
        anchors.top: parent.top
        height: control.headerHeight
        orientation: ListView.Horizontal
        spacing: control.titleSpacing
        interactive: false
        model: control.pages.length
        delegate: Item {
            objectName: "tab:" + control.pages[index].title
            width: label.implicitWidth
            height: header.height
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: control.pages[index].title
                textFormat: Text.PlainText
                font: control.titleFont
                color: index === control.currentIndex ? control.currentColor : control.textColor
            }
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 24)
                height: 3
                radius: 1.5
                visible: index === control.currentIndex
                color: control.currentColor
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: control.currentIndex = index
            }
        }
    }

    Item {
        id: pageArea
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    function _layout() {
        for (var i = 0; i < pages.length; ++i) {
            pages[i].parent = pageArea
            pages[i].anchors.fill = pageArea
            pages[i].visible = Qt.binding((function(n) { return function() { return control.currentIndex === n } })(i))
        }
    }
    Component.onCompleted: _layout()
    onPagesChanged: _layout()
}
