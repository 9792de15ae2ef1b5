pragma Singleton
import QtQuick 2.15

// Program-wide switches of the kit and the launcher the router creates windows under.
QtObject {
    id: app
    property bool useSystemAppBar: false
    property string windowIcon: ""
    property var launcher: null

    function init(launcherItem) {
        launcher = launcherItem
    }
}
