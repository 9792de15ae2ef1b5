import QtQuick 2.15

// Invisible root object: it only starts the program's first window through the router.
Item {
    id: launcher
    visible: false
}
