import QtQuick 2.15
import QtQml 2.15
import QtQuick.Controls 2.15

// Filled button with a loading state: while loading it shows a ring and takes no
// clicks, and screen readers hear that it is busy.
FluFilledButton {
    id: control
    property bool loading: false
    Accessible.description: loading ? "Busy" : ""
    implicitWidth: Math.max(80, label.implicitWidth + (loading ? 22 : 0) + leftPadding + rightPadding)
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 6
            FluProgressRing {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.loading
                width: 16
                height: 16
                strokeWidth: 2
                color: control.textColor
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.enabled || control.loading ? control.textColor : FluTheme.disabledTextColor
            }
        }
    }
    // The caller's own `enabled` comes back when loading ends.
    Binding on enabled {
        when: control.loading
        value: false
        restoreMode: Binding.RestoreBindingOrValue
    }
}
