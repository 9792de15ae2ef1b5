import QtQuick 2.15
import QtQuick.Controls 2.15

// Button filled with the theme's primary colour.
FluButton {
    normalColor: FluTheme.primaryColor
    hoverColor: FluTheme.primaryHoverColor
    pressColor: FluTheme.primaryPressColor
    textColor: "#FFFFFF"
    borderColor: "transparent"
}
