import QtQuick 2.15
import QtQuick.Controls 2.15

// Button drawn as coloured text.
FluButton {
    normalColor: "transparent"
    hoverColor: FluTheme.hoverColor
    pressColor: FluTheme.pressColor
    textColor: FluTheme.primaryColor
    borderColor: "transparent"
}
