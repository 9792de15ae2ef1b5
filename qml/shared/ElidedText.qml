import QtQuick 2.15
import QtQuick.Controls 2.15

// A line that may be cut short with an ellipsis where there is no room for it:
// resting the pointer on it shows the whole text.
Text {
    id: line
    // The layout check of the whole-program tests allows elision only where this says so.
    readonly property bool fullTextOnHover: true

    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1

    HoverHandler {
        id: hover
    }
    // Not for a line gone from view (into a closed drawer, say) under a pointer that stayed.
    ToolTip.visible: hover.hovered && line.truncated && line.visible
    ToolTip.text: line.text
    ToolTip.delay: 500
}
