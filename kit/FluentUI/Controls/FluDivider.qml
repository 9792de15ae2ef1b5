import QtQuick 2.15

Rectangle {
    property int orientation: Qt.Horizontal
    implicitWidth: orientation === Qt.Horizontal ? 100 : 1
    implicitHeight: orientation === Qt.Horizontal ? 1 : 100
    color: FluTheme.dividerColor
}
