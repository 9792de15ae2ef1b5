import QtQml 2.15
import QtQuick 2.15

// What the window does not show at start (a menu, a prompt): made on first use,
// under `parentItem`, and kept; from `file` (under qml/, e.g. "menus/AppMenu.qml",
// with `properties`: its type is then loaded on first use too, not with the
// screen that holds this) or from `component`. `get()` returns it, made now if
// it was not yet; `object` is null until then.
QtObject {
    property Component component: null
    property string file: ""
    property var properties: ({})
    property Item parentItem: null
    property QtObject object: null

    function get() {
        if (!object) {
            const maker = component ? component : file.length > 0 ? Qt.createComponent("qrc:/qml/" + file) : null
            if (maker) {
                object = maker.createObject(parentItem, properties)
                if (!object)
                    console.warn("not made on first use: " + maker.errorString())
            }
        }
        return object
    }
}
