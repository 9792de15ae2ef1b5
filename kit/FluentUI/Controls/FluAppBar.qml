import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import "FluKeys.js" as FluKeys

// Title bar of a frameless FluWindow: icon, title, an optional search row, and the
// settings, menu, dark-mode, stay-on-top, minimise, maximise and close buttons.
Rectangle {
    id: bar

    property string title: ""
    property url icon: ""
    property int iconSize: 20
    property color textColor: FluTheme.textColor
    property alias backgroundColor: bar.color
    property var window: Window.window
    property bool showMinimize: true
    property bool showMaximize: true
    property bool showClose: true
    property bool showDark: window && window.showDark !== undefined ? window.showDark : false
    property bool showStayTop: window && window.showStayTop !== undefined ? window.showStayTop : false

    // Program extensions.
    property bool isVorlane: false
    property int radiusVal: 0
    property Component searchBoxDelegate: null
    property int searchBoxLeftMargin: 190
    property alias layoutSearchBox: layoutSearchBox
    readonly property alias menuButton: menuBtn
    readonly property alias settingsButton: settingsBtn
    property string autoSuggestBoxIcon: ""
    property var autoSuggestBoxItems: []
    property color toolButtonHoverColor: "#3A8BD9"
    property color toolButtonPressColor: "#5FA2E0"
    property color minimizeHoverColor: "#3A8BD9"
    property color minimizePressColor: "#5FA2E0"
    property color maximizeHoverColor: "#3A8BD9"
    property color maximizePressColor: "#5FA2E0"
    property color closeHoverColor: "#C42B1C"
    property color closePressColor: "#E06B60"
    property url minimizeIcon: ""
    property url maximizeIcon: ""
    property url reMinimize: ""
    property url closeIcon: ""
    property url settingsIcon: ""
    property url menuIcon: ""

    // For the inline button type, which does not see this file's imports.
    function _activate(button, event) {
        return FluKeys.activate(button, event)
    }

    signal settingsClicked()
    signal menuClicked()
    signal autoSuggestBoxItemClicked(var data)

    readonly property bool maximizedOrFull: window ? (window.visibility === Window.Maximized || window.visibility === Window.FullScreen) : false
    readonly property int cornerRadius: maximizedOrFull ? 0 : radiusVal

    height: 40
    width: parent ? parent.width : 0
    color: "transparent"
    radius: cornerRadius
    clip: false

    // Square bottom corners under the rounded top ones.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height, bar.cornerRadius)
        color: bar.color
        visible: bar.cornerRadius > 0
    }

    // Dragging the free parts of the bar moves the window; a double click maximises
    // it. The move starts only once the pointer has gone past the drag distance:
    // the window manager's move takes the pointer, and a double click would never
    // arrive.
    MouseArea {
        id: dragArea
        objectName: "appBarDragArea"
        // Not a control: the window manager moves and maximises from the keyboard.
        Accessible.ignored: true
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        property bool moving: false
        property bool armed: false
        property point pressGlobal: Qt.point(0, 0)
        property point grabPoint: Qt.point(0, 0)
        // Logical pixels the pointer moves before a press becomes a move.
        property int dragDistance: Qt.styleHints.startDragDistance
        function finish() {
            armed = false
            moving = false
            if (bar.window && bar.window.endMove)
                bar.window.endMove()
        }
        onPressed: {
            if (!bar.window || !bar.window.beginMove) {
                mouse.accepted = false
                return
            }
            var scene = mapToItem(null, mouse.x, mouse.y)
            if (bar.window.isHitTestVisible && bar.window.isHitTestVisible(scene.x, scene.y)) {
                mouse.accepted = false
                return
            }
            moving = false
            armed = true
            pressGlobal = mapToGlobal(mouse.x, mouse.y)
            grabPoint = scene
        }
        onPositionChanged: {
            var global = mapToGlobal(mouse.x, mouse.y)
            if (armed && !moving) {
                if (Math.abs(global.x - pressGlobal.x) + Math.abs(global.y - pressGlobal.y) < dragDistance)
                    return
                armed = false
                moving = bar.window.beginMove(pressGlobal, grabPoint)
            }
            if (moving)
                bar.window.updateMove(global)
        }
        onReleased: finish()
        onCanceled: finish()
        onDoubleClicked: if (bar.showMaximize && bar.window && bar.window.toggleMaximized) bar.window.toggleMaximized()
    }

    Row {
        id: titleRow
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        FluIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: String(bar.icon).length > 0
            svg: bar.icon
            width: bar.iconSize
            height: bar.iconSize
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        Text {
            objectName: "appBarTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.title
            textFormat: Text.PlainText
            color: bar.textColor
            font.family: "Arial"
            font.pixelSize: 15
            elide: Text.ElideRight
            visible: text.length > 0
        }
    }

    Item {
        id: layoutSearchBox
        objectName: "layoutSearchBox"
        anchors.verticalCenter: parent.verticalCenter
        x: Qt.platform.os === "osx" ? (bar.width - width) / 2 : bar.searchBoxLeftMargin
        // A hidden search box leaves its place to the window's move.
        width: searchLoader.item && searchLoader.item.visible ? searchLoader.item.width : 0
        height: searchLoader.item && searchLoader.item.visible ? searchLoader.item.height : 0
        Loader {
            id: searchLoader
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: bar.searchBoxDelegate
        }
    }

    component BarButton: AbstractButton {
        id: btn
        property url image: ""
        property int imageWidth: 24
        property string glyph: ""
        property color hoverColor: bar.toolButtonHoverColor
        property color pressColor: bar.toolButtonPressColor
        property int topRightRadius: 0
        width: bar.height
        height: bar.height
        padding: 0
        hoverEnabled: true
        // The text is the tooltip and what screen readers read.
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        Keys.onPressed: bar._activate(btn, event)
        ToolTip.visible: hovered && text.length > 0
        ToolTip.text: text
        ToolTip.delay: 600
        background: Rectangle {
            color: btn.pressed ? btn.pressColor : btn.hovered ? btn.hoverColor : "transparent"
            radius: btn.topRightRadius
            Rectangle {
                visible: btn.topRightRadius > 0
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.height - btn.topRightRadius
                color: parent.color
            }
            Rectangle {
                visible: btn.topRightRadius > 0
                anchors.left: parent.left
                anchors.top: parent.top
                width: parent.width - btn.topRightRadius
                height: btn.topRightRadius
                color: parent.color
            }
        }
        contentItem: Item {
            FluIcon {
                anchors.centerIn: parent
                visible: String(btn.image).length > 0
                svg: btn.image
                width: btn.imageWidth
                height: btn.imageWidth
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
            }
            Text {
                anchors.centerIn: parent
                visible: String(btn.image).length === 0
                text: btn.glyph
                color: bar.textColor
                font.pixelSize: 14
            }
        }
        FluFocusRing {
            spread: -2
            radius: 2
            border.color: bar.textColor
        }
    }

    Row {
        id: buttonRow
        objectName: "appBarButtons"
        anchors.right: parent.right
        anchors.top: parent.top
        height: bar.height
        BarButton {
            id: settingsBtn
            objectName: "settingsButton"
            text: "Settings"
            visible: bar.isVorlane
            image: bar.settingsIcon
            imageWidth: 20
            glyph: "\u2699"
            onClicked: bar.settingsClicked()
        }
        BarButton {
            id: menuBtn
            objectName: "menuButton"
            text: "Menu"
            Accessible.role: Accessible.ButtonMenu
            visible: bar.isVorlane
            image: bar.menuIcon
            imageWidth: 20
            glyph: "\u2630"
            onClicked: bar.menuClicked()
        }
        BarButton {
            objectName: "darkButton"
            text: "Dark mode"
            visible: bar.showDark
            glyph: FluTheme.dark ? "\u263C" : "\u263E"
            onClicked: FluTheme.dark = !FluTheme.dark
        }
        BarButton {
            objectName: "stayTopButton"
            text: "Stay on top"
            visible: bar.showStayTop
            glyph: bar.window && bar.window.stayTop ? "\u25C9" : "\u25CB"
            onClicked: if (bar.window) bar.window.stayTop = !bar.window.stayTop
        }
        BarButton {
            objectName: "minimizeButton"
            text: "Minimize"
            visible: bar.showMinimize
            image: bar.minimizeIcon
            glyph: "\u2013"
            hoverColor: bar.minimizeHoverColor
            pressColor: bar.minimizePressColor
            onClicked: if (bar.window) bar.window.showMinimized()
        }
        BarButton {
            objectName: "maximizeButton"
            text: bar.maximizedOrFull ? "Restore" : "Maximize"
            visible: bar.showMaximize && !(bar.window && bar.window.fixSize)
            image: bar.maximizedOrFull ? bar.reMinimize : bar.maximizeIcon
            glyph: bar.maximizedOrFull ? "\u2750" : "\u25A1"
            hoverColor: bar.maximizeHoverColor
            pressColor: bar.maximizePressColor
            onClicked: if (bar.window && bar.window.toggleMaximized) bar.window.toggleMaximized()
        }
        BarButton {
            objectName: "closeButton"
            text: "Close"
            visible: bar.showClose
            image: bar.closeIcon
            glyph: "\u2715"
            hoverColor: bar.closeHoverColor
            pressColor: bar.closePressColor
            topRightRadius: bar.cornerRadius
            onClicked: if (bar.window) bar.window.close()
        }
    }

    function _registerHitTest() {
        if (window && window.setHitTestVisible) {
            window.setHitTestVisible(buttonRow)
            window.setHitTestVisible(layoutSearchBox)
        }
    }
    onWindowChanged: _registerHitTest()
    Component.onCompleted: _registerHitTest()
}
