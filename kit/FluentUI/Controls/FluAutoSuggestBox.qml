import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "FluPlacement.js" as Placement

// Text box with a list of suggestions underneath. The list's rows come from `model`
// (any list model with a `displayName` role); typing only changes the suggestions.
// Down and Up move through the suggestions, Enter and Return pick the one
// marked (without one, the box's own Enter), Escape closes the list.
TextField {
    id: box
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.searchEdit: true

    property var model: null
    property string textRole: "displayName"
    property string emptyText: "No results found"
    property int rowHeight: 38
    property int maxRows: 8
    property color placeholderNormalColor: "#747474"
    property color placeholderFocusColor: "#747474"
    property color backgroundColor: "#FFFFFF"
    property url iconSource: ""
    property int iconSize: 20
    property font itemFont: FluTextStyle.body
    // How a row's text is shown (the text picked stays the row's own).
    property var itemText: function (name) { return name }
    // A second, grey text for a row (the row's model and its name), shown at its right; empty for none.
    property var itemDetail: null
    readonly property alias popup: suggestions
    readonly property int modelCount: model ? (model.count !== undefined ? model.count : (model.rowCount ? model.rowCount() : 0)) : 0
    readonly property int popupRows: Placement.visibleRows(listView.count, maxRows)
    // A last row under the suggestions when the model holds only the first
    // of its rows (e.g. "more…"); empty for none. Clicking it: moreClicked.
    property string moreText: ""
    readonly property bool moreShown: moreText.length > 0 && listView.count > 0
    readonly property int popupHeight: (popupRows + (moreShown ? 1 : 0)) * rowHeight + 2

    signal itemClicked(string data)
    signal moreClicked()

    implicitWidth: 300
    implicitHeight: 32
    leftPadding: 10
    rightPadding: String(iconSource).length > 0 ? iconSize + 14 : 10
    selectByMouse: true
    placeholderText: ""
    placeholderTextColor: activeFocus ? placeholderFocusColor : placeholderNormalColor
    color: FluTheme.textColor
    font: FluTextStyle.body
    verticalAlignment: TextInput.AlignVCenter

    background: Rectangle {
        color: box.backgroundColor
        radius: 4
        border.width: box.activeFocus ? 1 : 0
        border.color: FluTheme.primaryColor
    }

    FluIcon {
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: Math.round((parent.height - height) / 2)
        width: box.iconSize
        height: box.iconSize
        visible: String(box.iconSource).length > 0
        svg: box.iconSource
        fillMode: Image.PreserveAspectFit
    }

    // Set while the box's text is filled from a picked row, so the list stays shut.
    property bool _filling: false

    function openSuggestions() {
        if (!box.visible)
            return
        placePopup()
        if (!suggestions.opened)
            suggestions.open()
    }

    // Below the box when the list fits in the window, else above, else against the window's bottom.
    function placePopup() {
        var win = box.Window.window
        var winHeight = win ? win.height : (box.parent ? box.parent.height : 0)
        var winWidth = win ? win.width : 100000
        var top = box.mapToItem(null, 0, 0)
        var h = box.popupHeight
        var sceneY = Placement.verticalPosition(top.y, box.height, h, winHeight)
        var sceneX = Placement.horizontalPosition(top.x, box.width, winWidth)
        suggestions.x = sceneX - top.x
        suggestions.y = sceneY - top.y
    }

    Keys.onPressed: {
        event.accepted = false
        if (!suggestions.opened)
            return
        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            var step = event.key === Qt.Key_Down ? 1 : -1
            marked = Math.max(-1, Math.min(listView.count - 1, marked + step))
            if (marked >= 0)
                listView.positionViewAtIndex(marked, ListView.Contain)
            event.accepted = true
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && marked >= 0) {
            // The rows may not be laid out yet when the keys come fast.
            listView.forceLayout()
            var row = listView.itemAtIndex(marked)
            if (row) {
                box.pick(row.name)
                event.accepted = true
            }
        }
    }

    onActiveFocusChanged: {
        if (activeFocus)
            openSuggestions()
        else
            suggestions.close()
    }
    // The suggestion Down and Up have marked (-1: none).
    property int marked: -1
    onModelCountChanged: marked = -1
    onTextEdited: {
        marked = -1
        if (!_filling)
            openSuggestions()
    }
    onPopupHeightChanged: if (suggestions.opened) placePopup()

    Popup {
        id: suggestions
        objectName: "suggestionPopup"
        width: box.width
        height: box.popupHeight
        padding: 1
        margins: 0
        closePolicy: Popup.CloseOnEscape
        focus: false
        background: Rectangle {
            color: "#FFFFFF"
            border.color: "#D8D8D8"
            radius: 4
        }
        contentItem: Item {
            ListView {
                id: listView
                objectName: "suggestionList"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: box.popupRows * box.rowHeight
                clip: true
                model: box.model
                // Only the rows on show are asked for (not even the one that
                // would start at the bottom edge): a model may read the others
                // when they are scrolled to.
                cacheBuffer: 0
                displayMarginEnd: -1
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: row
                    width: listView.width
                    height: box.rowHeight
                    readonly property string name: model[box.textRole] !== undefined ? String(model[box.textRole]) : ""
                    readonly property string detail: box.itemDetail ? String(box.itemDetail(model, name) || "") : ""
                    hoverEnabled: true
                    focusPolicy: Qt.NoFocus
                    highlighted: index === box.marked
                    Accessible.role: Accessible.ListItem
                    Accessible.name: text
                    Accessible.selectable: true
                    Accessible.selected: highlighted
                    text: box.itemText(row.name) + (row.detail.length > 0 ? ", " + row.detail : "")
                    background: Rectangle { color: row.pressed ? "#E2E2E2" : row.hovered || row.highlighted ? "#F0F0F0" : "transparent" }
                    // A row too narrow for its name and detail shows them whole on hover.
                    ToolTip.visible: hovered && (nameText.truncated || detailText.truncated)
                    ToolTip.text: text
                    ToolTip.delay: 500
                    contentItem: Row {
                        spacing: 8
                        Text {
                            id: nameText
                            objectName: "suggestionName"
                            readonly property bool fullTextOnHover: true
                            width: Math.min(implicitWidth, row.availableWidth - (row.detail.length > 0 ? 60 : 0))
                            height: parent.height
                            text: box.itemText(row.name)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                            font: box.itemFont
                            color: "#1A1A1A"
                        }
                        Text {
                            id: detailText
                            objectName: "suggestionDetail"
                            readonly property bool fullTextOnHover: true
                            visible: row.detail.length > 0
                            width: row.availableWidth - parent.spacing - x
                            height: parent.height
                            text: row.detail
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                            font: box.itemFont
                            color: "#747474"
                        }
                    }
                    onClicked: box.pick(row.name)
                }
            }
            ItemDelegate {
                id: moreRow
                objectName: "suggestionMore"
                y: listView.height
                width: parent.width
                height: box.rowHeight
                visible: box.moreShown
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.ListItem
                Accessible.name: text
                text: box.moreText
                background: Rectangle { color: moreRow.pressed ? "#E2E2E2" : moreRow.hovered ? "#F0F0F0" : "transparent" }
                contentItem: Text {
                    text: moreRow.text
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    font: box.itemFont
                    color: "#747474"
                }
                onClicked: {
                    box.marked = -1
                    suggestions.close()
                    box.moreClicked()
                }
            }
            Text {
                objectName: "suggestionEmpty"
                anchors.fill: parent
                anchors.leftMargin: 12
                visible: listView.count === 0
                text: box.emptyText
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                font: box.itemFont
                color: "#747474"
            }
        }
    }

    function pick(name) {
        marked = -1
        suggestions.close()
        _filling = true
        box.text = name
        _filling = false
        box.itemClicked(name)
    }
}
