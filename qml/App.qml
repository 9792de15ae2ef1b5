import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15

Window {
    width: 1100
    height: 720
    visible: true
    title: "Vorlane Rostella"

    Label {
        anchors.centerIn: parent
        text: "Vorlane Rostella"
        textFormat: Text.PlainText
    }
}
