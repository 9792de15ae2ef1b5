import QtQuick 2.15
import QtQuick.Controls 2.15
import "FluKeys.js" as FluKeys

// Button showing a picture, alone or with text beside it. A picture alone still
// has a text (display: AbstractButton.IconOnly): the tooltip shows it and
// screen readers read it. Keys as FluButton.
Button {
    id: control
    property url iconSource: ""
    property int iconSize: 20
    property color iconColor: "transparent"  // unused for pictures; kept for glyph buttons
    property color textColor: FluTheme.textColor
    property color normalColor: "transparent"
    property color hoverColor: FluTheme.hoverColor
    property color pressColor: FluTheme.pressColor
    property color disableColor: "transparent"
    property int radius: 4
    property string glyph: ""
    property bool opensMenu: false
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 6
    spacing: 6
    display: text.length > 0 ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
    font: FluTextStyle.body
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(iconSize, contentItem.implicitHeight) + topPadding + bottomPadding
    Accessible.role: opensMenu ? Accessible.ButtonMenu : Accessible.Button
    Accessible.name: text
    Keys.onPressed: FluKeys.activate(control, event)
    ToolTip.visible: display === AbstractButton.IconOnly && text.length > 0 && hovered
    ToolTip.text: text
    ToolTip.delay: 600
    background: Rectangle {
        radius: control.radius
        color: !control.enabled ? control.disableColor : control.pressed ? control.pressColor
             : control.hovered ? control.hoverColor : control.normalColor
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        // On whole pixels: a picture between them is smeared.
        Row {
            id: row
            x: Math.round((parent.width - width) / 2)
            y: Math.round((parent.height - height) / 2)
            spacing: control.spacing
            FluIcon {
                y: Math.round((parent.height - height) / 2)
                visible: String(control.iconSource).length > 0
                svg: control.iconSource
                width: control.iconSize
                height: control.iconSize
                fillMode: Image.PreserveAspectFit
                smooth: true
                opacity: control.enabled ? 1 : 0.5
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: String(control.iconSource).length === 0 && control.glyph.length > 0
                text: control.glyph
                font.pixelSize: control.iconSize
                color: control.textColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.display !== AbstractButton.IconOnly && control.text.length > 0
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.enabled ? control.textColor : FluTheme.disabledTextColor
            }
        }
    }
    FluFocusRing {
        radius: control.radius + 2
    }
}
