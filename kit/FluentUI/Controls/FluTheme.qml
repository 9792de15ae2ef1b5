pragma Singleton
import QtQuick 2.15

// Colours and switches shared by every control of the kit.
QtObject {
    property bool animationEnabled: true
    property bool nativeText: false
    property bool blurBehindWindowEnabled: false
    property bool dark: false
    property color primaryColor: "#0F6CBD"
    property color primaryHoverColor: "#115EA3"
    property color primaryPressColor: "#0C3B5E"
    property color textColor: dark ? "#FFFFFF" : "#1A1A1A"
    property color secondaryTextColor: dark ? "#C8C8C8" : "#616161"
    property color disabledTextColor: dark ? "#7A7A7A" : "#A0A0A0"
    property color windowBackgroundColor: dark ? "#202020" : "#FFFFFF"
    property color controlBackgroundColor: dark ? "#2D2D2D" : "#FFFFFF"
    property color controlBorderColor: dark ? "#3D3D3D" : "#D1D1D1"
    property color hoverColor: dark ? "#383838" : "#F0F0F0"
    property color pressColor: dark ? "#454545" : "#E2E2E2"
    property color dividerColor: dark ? "#3D3D3D" : "#EEEEEE"
    // The ring around the control that has the keyboard focus.
    property color focusColor: dark ? "#FFFFFF" : "#1A1A1A"
    property color successColor: "#107C10"
    property color infoColor: "#0F6CBD"
    property color warningColor: "#BC4B09"
    property color errorColor: "#C42B1C"
}
