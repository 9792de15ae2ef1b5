pragma Singleton
import QtQuick 2.15

// Maps route names to window files and keeps the windows it made alive.
QtObject {
    id: router
    property var routes: ({})
    property var windows: []

    signal navigated(string route, var window)

    function navigate(route, argument) {
        var path = routes[route]
        if (path === undefined) {
            console.warn("FluRouter: no route " + route)
            return null
        }
        for (var i = 0; i < windows.length; ++i) {
            if (windows[i] && windows[i]._route === route) {
                windows[i].show()
                windows[i].raise()
                windows[i].requestActivate()
                return windows[i]
            }
        }
        var component = Qt.createComponent(path)
        if (component.status !== Component.Ready) {
            console.warn("FluRouter: " + component.errorString())
            return null
        }
        var props = { "_route": route }
        if (argument !== undefined)
            props["argument"] = argument
        var win = component.createObject(FluApp.launcher, props)
        if (!win) {
            console.warn("FluRouter: could not create " + path)
            return null
        }
        var list = windows.slice()
        list.push(win)
        windows = list
        win.show()
        navigated(route, win)
        return win
    }

    function exit(code) {
        Qt.exit(code === undefined ? 0 : code)
    }
}
