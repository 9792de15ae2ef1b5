import QtQuick 2.15

Rectangle {
    property int stroke: 1
    width: parent ? parent.width : 0
    height: stroke
    color: "#EEEEEE"
}
