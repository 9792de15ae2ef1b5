pragma Singleton
import QtQuick 2.15

// Default fonts of the kit's texts.
QtObject {
    property string family: "Arial"
    property font caption: Qt.font({ family: family, pixelSize: 12 })
    property font body: Qt.font({ family: family, pixelSize: 13 })
    property font bodyStrong: Qt.font({ family: family, pixelSize: 13, weight: Font.DemiBold })
    property font subtitle: Qt.font({ family: family, pixelSize: 20, weight: Font.DemiBold })
    property font title: Qt.font({ family: family, pixelSize: 28, weight: Font.DemiBold })
}
