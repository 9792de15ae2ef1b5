import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Shapes 1.15

// Frameless top-level window of the kit: its own title bar (appBar), an info bar for
// short messages, and move and resize that also work where the window manager
// cannot move the window itself.
Window {
    id: window

    default property alias contentData: contentArea.data
    property Item appBar: null
    property var argument: ({})
    property string _route: ""

    // Program extensions.
    property int radiusVal: 0
    property alias infoBarLayoutY: infoBar.y
    property font messageBoxFont: FluTextStyle.body
    property bool filletAngle: false
    property bool _hideShadow: true

    property bool fixSize: false
    property bool stayTop: false
    property bool showDark: false
    property bool showStayTop: false
    property int resizeBorder: 5
    property color backgroundColor: FluTheme.windowBackgroundColor
    property color borderColor: FluTheme.controlBorderColor
    readonly property bool maximizedOrFull: visibility === Window.Maximized || visibility === Window.FullScreen
    readonly property alias infoBar: infoBar
    readonly property alias contentItemArea: contentArea

    // Every info bar message, for tests and logs.
    signal infoBarMessage(string kind, string text, string detail)

    flags: FluApp.useSystemAppBar ? Qt.Window : (Qt.Window | Qt.FramelessWindowHint)

    Component.onCompleted: {
        _noteNormalGeometry()
        if (FluApp.windowIcon.length > 0 && typeof window.icon !== "undefined")
            window.icon = FluApp.windowIcon
    }

    onStayTopChanged: {
        if (stayTop)
            flags = flags | Qt.WindowStaysOnTopHint
        else
            flags = flags & ~Qt.WindowStaysOnTopHint
    }

    onAppBarChanged: _placeAppBar()
    function _placeAppBar() {
        if (!appBar)
            return
        appBar.parent = appBarHolder
        appBar.x = 0
        appBar.y = 0
        appBar.width = Qt.binding(function() { return appBarHolder.width })
    }

    function showSuccess(text, detail, duration) { _show("success", text, detail, duration) }
    function showInfo(text, detail, duration) { _show("info", text, detail, duration) }
    function showWarning(text, detail, duration) { _show("warning", text, detail, duration) }
    function showError(text, detail, duration) { _show("error", text, detail, duration) }
    // A message with a button that runs action (a function).
    function showInfoAction(text, detail, actionText, action) { infoBar.show("info", text, detail, 0, actionText, action) }
    function _show(kind, text, detail, duration) { infoBar.show(kind, text, detail, duration) }

    // Items inside the title bar that take clicks themselves instead of moving the window.
    property var _hitTestItems: []
    function setHitTestVisible(item) {
        if (!item || _hitTestItems.indexOf(item) >= 0)
            return
        var list = _hitTestItems.slice()
        list.push(item)
        _hitTestItems = list
    }
    function isHitTestVisible(sceneX, sceneY) {
        for (var i = 0; i < _hitTestItems.length; ++i) {
            var it = _hitTestItems[i]
            if (!it || !it.visible)
                continue
            var p = it.mapFromItem(null, sceneX, sceneY)
            if (p.x >= 0 && p.y >= 0 && p.x < it.width && p.y < it.height)
                return true
        }
        return false
    }

    // The last size and place the window had while neither maximised nor full
    // screen: where a drag of the title bar of a maximised window restores it to.
    property rect _normalGeometry: Qt.rect(0, 0, 0, 0)
    function _noteNormalGeometry() {
        if (visibility !== Window.Windowed)
            return
        // The window manager may report the maximised size before the state.
        if (width >= Screen.width && height >= Screen.height)
            return
        _normalGeometry = Qt.rect(x, y, width, height)
    }
    onXChanged: _noteNormalGeometry()
    onYChanged: _noteNormalGeometry()
    onWidthChanged: _noteNormalGeometry()
    onHeightChanged: _noteNormalGeometry()

    // Move: the window manager's move when it offers one, else our own.
    // grabPoint is where the pointer holds the window, in window coordinates:
    // a maximised window is first restored to its normal size under the
    // pointer, held at the same place across its width.
    property bool _manualMove: false
    property point _pressGlobal: Qt.point(0, 0)
    property point _pressPos: Qt.point(0, 0)
    function beginMove(globalPoint, grabPoint) {
        if (visibility === Window.FullScreen)
            return false
        var restored = false
        if (visibility === Window.Maximized) {
            if (fixSize)
                return false
            var g = _normalGeometry
            if (g.width <= 0 || g.height <= 0)
                g = Qt.rect(0, 0, Math.round(width * 2 / 3), Math.round(height * 2 / 3))
            var grab = grabPoint !== undefined ? grabPoint : Qt.point(width / 2, 0)
            var nx = Math.round(globalPoint.x - g.width * grab.x / Math.max(1, width))
            var ny = Math.round(globalPoint.y - grab.y)
            window.showNormal()
            window.x = nx
            window.y = ny
            window.width = g.width
            window.height = g.height
            restored = true
        }
        // The window manager's move would start from where it last put the
        // window, before the restore took effect: a restored window is moved by
        // us for the rest of this drag.
        if (!restored && window.startSystemMove()) {
            _manualMove = false
            return true
        }
        _manualMove = true
        _pressGlobal = globalPoint
        _pressPos = Qt.point(window.x, window.y)
        return true
    }
    function updateMove(globalPoint) {
        if (!_manualMove)
            return
        window.x = _pressPos.x + globalPoint.x - _pressGlobal.x
        window.y = _pressPos.y + globalPoint.y - _pressGlobal.y
    }
    function endMove() { _manualMove = false }

    // Resize, the same way.
    property int _resizeEdges: 0
    property rect _pressGeometry: Qt.rect(0, 0, 0, 0)
    function beginResize(edges, globalPoint) {
        if (maximizedOrFull || fixSize)
            return false
        if (window.startSystemResize(edges)) {
            _resizeEdges = 0
            return true
        }
        _resizeEdges = edges
        _pressGlobal = globalPoint
        _pressGeometry = Qt.rect(window.x, window.y, window.width, window.height)
        return true
    }
    function updateResize(globalPoint) {
        if (_resizeEdges === 0)
            return
        var g = _pressGeometry
        var dx = globalPoint.x - _pressGlobal.x
        var dy = globalPoint.y - _pressGlobal.y
        var minW = Math.max(1, window.minimumWidth)
        var minH = Math.max(1, window.minimumHeight)
        var maxW = window.maximumWidth > 0 ? window.maximumWidth : 100000
        var maxH = window.maximumHeight > 0 ? window.maximumHeight : 100000
        var nx = g.x, ny = g.y, nw = g.width, nh = g.height
        if (_resizeEdges & Qt.RightEdge)
            nw = Math.min(maxW, Math.max(minW, g.width + dx))
        if (_resizeEdges & Qt.BottomEdge)
            nh = Math.min(maxH, Math.max(minH, g.height + dy))
        if (_resizeEdges & Qt.LeftEdge) {
            nw = Math.min(maxW, Math.max(minW, g.width - dx))
            nx = g.x + g.width - nw
        }
        if (_resizeEdges & Qt.TopEdge) {
            nh = Math.min(maxH, Math.max(minH, g.height - dy))
            ny = g.y + g.height - nh
        }
        window.x = nx; window.y = ny; window.width = nw; window.height = nh
    }
    function endResize() { _resizeEdges = 0 }

    function toggleMaximized() {
        if (fixSize)
            return
        if (visibility === Window.Maximized)
            window.showNormal()
        else
            window.showMaximized()
    }

    // Rounded top corners need a see-through window; otherwise the window's own
    // colour paints every pixel of its surface, also the part past its size in
    // whole logical pixels that a fractional scale factor leaves.
    readonly property bool _roundedCorners: !FluApp.useSystemAppBar && !maximizedOrFull && radiusVal > 0
    color: _roundedCorners ? "transparent" : backgroundColor

    // Square and without smoothing: a smoothed edge would be painted only in
    // part, and show the see-through window behind it.
    Rectangle {
        id: background
        anchors.fill: parent
        visible: !window._roundedCorners
        color: window.backgroundColor
        // The frame line, under the content's edges; none when the window fills
        // the screen.
        Rectangle {
            anchors.fill: parent
            visible: !FluApp.useSystemAppBar && !window.maximizedOrFull
            color: "transparent"
            border.width: 1
            border.color: window.borderColor
        }
    }

    // Background with square bottom corners and rounded top corners.
    Shape {
        id: roundedBackground
        anchors.fill: parent
        visible: window._roundedCorners
        readonly property real r: Math.max(0, window.radiusVal)
        ShapePath {
            fillColor: window.backgroundColor
            strokeColor: window.borderColor
            strokeWidth: 1
            startX: 0.5; startY: roundedBackground.height - 0.5
            PathLine { x: 0.5; y: roundedBackground.r + 0.5 }
            PathArc { x: roundedBackground.r + 0.5; y: 0.5; radiusX: roundedBackground.r; radiusY: roundedBackground.r }
            PathLine { x: roundedBackground.width - roundedBackground.r - 0.5; y: 0.5 }
            PathArc { x: roundedBackground.width - 0.5; y: roundedBackground.r + 0.5; radiusX: roundedBackground.r; radiusY: roundedBackground.r }
            PathLine { x: roundedBackground.width - 0.5; y: roundedBackground.height - 0.5 }
            PathLine { x: 0.5; y: roundedBackground.height - 0.5 }
        }
    }

    Item {
        id: appBarHolder
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: window.appBar && window.appBar.visible && !FluApp.useSystemAppBar ? window.appBar.height : 0
        visible: height > 0
    }

    Item {
        id: contentArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: appBarHolder.bottom
        anchors.bottom: parent.bottom
    }

    FluInfoBar {
        id: infoBar
        // Above the pop-ups too: a dialog's failure is read while the dialog is open.
        parent: Overlay.overlay
        z: 1000
        x: (window.width - width) / 2
        width: Math.min(window.width - 40, maxWidth)
        y: window.height - 120
        messageFont: window.messageBoxFont
        onMessageShown: window.infoBarMessage(kind, text, detail)
    }

    // Resize handles along the frameless window's edges.
    Repeater {
        model: FluApp.useSystemAppBar || window.fixSize ? [] : [
            { e: Qt.LeftEdge | Qt.TopEdge, c: Qt.SizeFDiagCursor },
            { e: Qt.RightEdge | Qt.TopEdge, c: Qt.SizeBDiagCursor },
            { e: Qt.LeftEdge | Qt.BottomEdge, c: Qt.SizeBDiagCursor },
            { e: Qt.RightEdge | Qt.BottomEdge, c: Qt.SizeFDiagCursor },
            { e: Qt.LeftEdge, c: Qt.SizeHorCursor },
            { e: Qt.RightEdge, c: Qt.SizeHorCursor },
            { e: Qt.TopEdge, c: Qt.SizeVerCursor },
            { e: Qt.BottomEdge, c: Qt.SizeVerCursor }
        ]
        delegate: MouseArea {
            // Not controls: the window manager resizes from the keyboard.
            Accessible.ignored: true
            readonly property int edges: modelData.e
            readonly property int b: window.resizeBorder
            readonly property bool corner: (edges & (Qt.LeftEdge | Qt.RightEdge)) && (edges & (Qt.TopEdge | Qt.BottomEdge))
            z: corner ? 2001 : 2000
            enabled: !window.maximizedOrFull
            visible: enabled
            cursorShape: modelData.c
            x: (edges & Qt.RightEdge) ? window.width - b : 0
            y: (edges & Qt.BottomEdge) ? window.height - b : 0
            width: (edges & (Qt.LeftEdge | Qt.RightEdge)) ? b : window.width
            height: (edges & (Qt.TopEdge | Qt.BottomEdge)) ? b : window.height
            onPressed: window.beginResize(edges, mapToGlobal(mouse.x, mouse.y))
            onPositionChanged: window.updateResize(mapToGlobal(mouse.x, mouse.y))
            onReleased: window.endResize()
            onCanceled: window.endResize()
        }
    }
}
