import QtQuick 2.15

// Stack of short messages (success, info, warning, error) with an optional detail line,
// the newest at the bottom; at most maxCount at a time (a new one pushes out the
// oldest; the same message again replaces the one still shown), and the stack
// grows upwards where the window ends below it.
// Texts are always shown as plain text: they may come from services or user data.
// Each message is an alert for screen readers, announced when it appears: its
// text is the name, its detail the description.
Item {
    id: bar
    property font messageFont: FluTextStyle.body
    property int maxWidth: 520
    property int maxCount: 3
    // Room kept free between the stack and the bottom of the area it is shown in.
    property int bottomMargin: 12

    // Emitted for every message shown; tests spy on it.
    signal messageShown(string kind, string text, string detail)

    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth

    // actionText and action (a function), when given, make a button on the
    // message that runs the action and closes the message. A negative
    // duration keeps the message until removeText takes it away; a new
    // message pushes out the oldest of the others first.
    function show(kind, text, detail, duration, actionText, action) {
        var d = detail === undefined || detail === null ? "" : String(detail)
        var t = text === undefined || text === null ? "" : String(text)
        var a = typeof action === "function" && actionText ? String(actionText) : ""
        var ms = duration < 0 ? -1
                              : duration === undefined || duration === 0
                                ? (a.length > 0 ? 8000 : kind === "error" ? 5000 : 3000) : duration
        // The same message still shown (two sign-ins in a row, say) stands
        // once, the newest: it moves to the bottom with a fresh lifetime, and
        // a kept one stays kept.
        for (var i = messages.count - 1; i >= 0; --i) {
            var shown = messages.get(i)
            if (shown.kind === kind && shown.message === t && shown.detail === d && shown.actionText === a) {
                if (shown.duration < 0)
                    ms = -1
                _remove(i)
            }
        }
        while (messages.count >= Math.max(1, maxCount))
            _remove(_oldestPassing())
        var stamp = Date.now() + Math.random()
        if (a.length > 0)
            _actions[stamp] = action
        messages.append({ "kind": kind, "message": t, "detail": d, "duration": ms, "stamp": stamp, "actionText": a })
        messageShown(kind, t, d)
    }
    // Takes away the messages that say this (an answer a later one overrides).
    function removeText(text) {
        for (var i = messages.count - 1; i >= 0; --i) {
            if (messages.get(i).message === text)
                _remove(i)
        }
    }
    function clear() {
        messages.clear()
        _actions = {}
    }
    function _oldestPassing() {
        for (var i = 0; i < messages.count; ++i) {
            if (messages.get(i).duration > 0)
                return i
        }
        return 0
    }
    // The actions of the messages shown, by their stamp (a list model holds no functions).
    property var _actions: ({})
    function _remove(i) {
        delete _actions[messages.get(i).stamp]
        messages.remove(i)
    }
    function _removeStamp(stamp) {
        for (var i = 0; i < messages.count; ++i) {
            if (messages.get(i).stamp === stamp) {
                _remove(i)
                return
            }
        }
    }
    property alias count: messages.count

    ListModel { id: messages }

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        y: bar.parent ? Math.min(0, bar.parent.height - bar.y - bar.bottomMargin - height) : 0
        spacing: 6
        Repeater {
            model: messages
            delegate: Rectangle {
                id: item
                objectName: "infoBarMessage"
                property string kindName: model.kind
                property real stamp: model.stamp
                Accessible.role: Accessible.AlertMessage
                Accessible.name: model.message
                Accessible.description: model.detail
                width: Math.min(bar.maxWidth, Math.max(160, row.implicitWidth + 28))
                height: row.implicitHeight + 16
                radius: 4
                border.width: 1
                color: kindName === "success" ? "#DFF6DD" : kindName === "warning" ? "#FFF4CE"
                     : kindName === "error" ? "#FDE7E9" : "#F0F6FF"
                border.color: kindName === "success" ? "#9FD89F" : kindName === "warning" ? "#F4D48C"
                            : kindName === "error" ? "#EEACB2" : "#B4D6FA"
                Row {
                    id: row
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Rectangle {
                        width: 16; height: 16; radius: 8
                        anchors.top: parent.top
                        anchors.topMargin: 1
                        color: item.kindName === "success" ? FluTheme.successColor
                             : item.kindName === "warning" ? FluTheme.warningColor
                             : item.kindName === "error" ? FluTheme.errorColor : FluTheme.infoColor
                        Text {
                            anchors.centerIn: parent
                            color: "#FFFFFF"
                            font.pixelSize: 11
                            font.bold: true
                            text: item.kindName === "success" ? "\u2713" : item.kindName === "error" ? "\u00D7" : "!"
                        }
                    }
                    Column {
                        spacing: 2
                        Text {
                            objectName: "infoBarText"
                            text: model.message
                            textFormat: Text.PlainText
                            font: bar.messageFont
                            color: "#1A1A1A"
                            wrapMode: Text.Wrap
                            width: Math.min(implicitWidth, bar.maxWidth - 60)
                        }
                        Text {
                            objectName: "infoBarDetail"
                            visible: text.length > 0
                            text: model.detail
                            textFormat: Text.PlainText
                            font.family: bar.messageFont.family
                            font.pixelSize: Math.max(10, bar.messageFont.pixelSize - 2)
                            color: "#5C5C5C"
                            wrapMode: Text.Wrap
                            width: Math.min(implicitWidth, bar.maxWidth - 60)
                        }
                        FluTextButton {
                            objectName: "infoBarAction"
                            visible: model.actionText.length > 0
                            text: model.actionText
                            font: bar.messageFont
                            padding: 0
                            onClicked: {
                                var run = bar._actions[item.stamp]
                                bar._removeStamp(item.stamp)
                                if (typeof run === "function")
                                    run()
                            }
                        }
                    }
                }
                Timer {
                    running: model.duration > 0
                    interval: Math.max(1, model.duration)
                    onTriggered: bar._removeStamp(item.stamp)
                }
            }
        }
    }
}
