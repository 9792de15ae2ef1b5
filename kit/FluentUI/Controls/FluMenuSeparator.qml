import QtQuick 2.15
import QtQuick.Controls 2.15

MenuSeparator {
    Accessible.role: Accessible.Separator
    topPadding: 3
    bottomPadding: 3
    contentItem: Rectangle {
        implicitHeight: 1
        implicitWidth: 160
        color: FluTheme.dividerColor
    }
}
