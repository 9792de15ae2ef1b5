import QtQuick 2.15
import FluentUI 1.0

FluLauncher {
    id: app
    Component.onCompleted: {
        console.log("qml app onCompleted")
        console.log("Start6")
        FluApp.init(app)
        FluApp.useSystemAppBar = false
        FluApp.windowIcon = "qrc:/res/AppIcon.ico"
        FluTheme.animationEnabled = true
        FluTheme.nativeText = false
        FluTheme.blurBehindWindowEnabled = false
        FluRouter.routes = { "/": "qrc:/qml/mainwindow/main.qml" }
        // Without its main window the program has nothing to show: end it as a failed start.
        if (!FluRouter.navigate("/"))
            Qt.exit(-1)
    }
}
