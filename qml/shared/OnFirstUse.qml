import QtQml 2.15
import QtQuick 2.15

// What the window does not show at start (a menu, a prompt): made from
// `component` on first use, under `parentItem`, and kept. `get()` returns it,
// made now if it was not yet; `object` is null until then.
QtObject {
    property Component component: null
    property Item parentItem: null
    property QtObject object: null

    function get() {
        if (!object && component) {
            object = component.createObject(parentItem)
            if (!object)
                console.warn("not made on first use: " + component.errorString())
        }
        return object
    }
}
