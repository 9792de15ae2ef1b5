import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Row of text tabs over the page of the current one. Pages are FluTabPage children.
// Tab reaches the current tab, Left and Right go to the others; screen readers
// read the tabs' titles and which one is current.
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

    // Left, Right, Home and End on the current tab choose another tab and take
    // the focus with them.
    function selectTab(i) {
        if (i < 0 || i >= pages.length)
            return
        // The focus first: the tab that had it leaves the Tab order once it is not current.
        header.forceLayout()
        var tab = header.itemAtIndex(i)
        if (tab)
            tab.forceActiveFocus(Qt.TabFocusReason)
        currentIndex = i
    }

    ListView {
        id: header
        objectName: "tabHeader"
        Accessible.role: Accessible.PageTabList
        anchors.left: parent.left
        anchors.leftMargin: control.headerLeftMargin
        anchors.right: parent.right
        anchors.top: parent.top
        height: control.headerHeight
        orientation: ListView.Horizontal
        spacing: control.titleSpacing
        interactive: false
        model: control.pages.length
        delegate: AbstractButton {
            id: tab
            objectName: "tab:" + control.pages[index].title
            readonly property bool current: index === control.currentIndex
            width: label.implicitWidth
            height: header.height
            text: control.pages[index].title
            // One stop for the row of tabs: its current tab.
            focusPolicy: current ? Qt.TabFocus : Qt.NoFocus
            Accessible.role: Accessible.PageTab
            Accessible.name: text
            Accessible.selectable: true
            Accessible.selected: current
            background: null
            contentItem: Item {}
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: tab.text
                textFormat: Text.PlainText
                font: control.titleFont
                color: tab.current ? control.currentColor : control.textColor
            }
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 24)
                height: 3
                radius: 1.5
                visible: tab.current
                color: control.currentColor
            }
            FluFocusRing {
                spread: 0
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
            onClicked: control.currentIndex = index
            Keys.onPressed: {
                var step = event.key === Qt.Key_Left ? -1 : event.key === Qt.Key_Right ? 1 : 0
                if (event.key === Qt.Key_Home)
                    step = -index
                else if (event.key === Qt.Key_End)
                    step = control.pages.length - 1 - index
                event.accepted = step !== 0
                if (event.accepted)
                    control.selectTab(index + step)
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
