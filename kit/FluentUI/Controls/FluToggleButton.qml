import QtQuick 2.15
import QtQuick.Controls 2.15

// Button that stays on until toggled off.
FluButton {
    id: control
    checkable: true
    normalColor: checked ? FluTheme.primaryColor : FluTheme.controlBackgroundColor
    hoverColor: checked ? FluTheme.primaryHoverColor : FluTheme.hoverColor
    pressColor: checked ? FluTheme.primaryPressColor : FluTheme.pressColor
    textColor: checked ? "#FFFFFF" : FluTheme.textColor
}
