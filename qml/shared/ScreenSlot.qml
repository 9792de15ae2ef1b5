import QtQuick 2.15
import FileHelper 1.0

// Hosts a screen of the program by its file under qml/. While that file is not in
// the program's bundle the slot shows `fallback` instead, so the window stays usable.
Item {
    id: slot
    property string file: ""
    property Component fallback: null
    property var properties: ({})
    // False: the screen is made when this first turns true (a screen not shown
    // at start is not made before the first frame), then kept.
    property bool active: true
    readonly property bool available: file.length > 0 && files.fileExists(":/qml/" + file)
    readonly property var item: loader.item
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    implicitWidth: loader.item ? loader.item.implicitWidth : 0

    signal loaded(var item)

    FileHelper { id: files }

    onActiveChanged: loader.load()

    Loader {
        id: loader
        property bool started: false
        anchors.fill: parent
        function load() {
            if (started || !slot.active)
                return
            started = true
            if (slot.available)
                setSource("qrc:/qml/" + slot.file, slot.properties)
            else
                sourceComponent = slot.fallback
        }
        Component.onCompleted: load()
        onLoaded: slot.loaded(item)
    }
}
