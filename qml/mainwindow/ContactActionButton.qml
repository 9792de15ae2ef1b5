import QtQuick 2.15
import FluentUI 1.0
import com.vorlane.style 1.0

// Icon button with its text beside the icon.
FluIconButton {
    id: control
    property url btnIconSource: ""
    property string btnText: ""
    property bool btnDisabled: false
    property var btnAction: null
    property int iconWidth: 24
    iconSource: btnIconSource
    iconSize: iconWidth
    text: btnText
    enabled: !btnDisabled
    height: 40
    font: RostTextStyle.Body
    onClicked: if (typeof btnAction === "function") btnAction()
}
