import QtQuick 2.15

// One page of a FluTabControl; its content is created when the page is first shown.
Item {
    id: page
    property string title: ""
    property Component contentDelegate: null
    readonly property alias contentItem: loader.item
    Loader {
        id: loader
        anchors.fill: parent
        active: page.visible || status === Loader.Ready
        sourceComponent: page.contentDelegate
    }
}
