import QtQuick 2.15
import QtQuick.Shapes 1.15

// Spinning arc, or a partial ring when `indeterminate` is false.
// Screen readers hear it as a busy indicator while it shows.
Item {
    id: ring
    Accessible.role: Accessible.Indicator
    Accessible.name: "Busy"
    property bool indeterminate: true
    property real value: 0          // 0..1 when determinate
    property real strokeWidth: 4
    property color color: FluTheme.primaryColor
    property color trackColor: "transparent"
    implicitWidth: 40
    implicitHeight: 40

    Shape {
        id: shape
        anchors.fill: parent
        readonly property real r: Math.max(1, Math.min(width, height) / 2 - ring.strokeWidth / 2)
        ShapePath {
            strokeColor: ring.trackColor
            strokeWidth: ring.strokeWidth
            fillColor: "transparent"
            PathAngleArc { centerX: shape.width / 2; centerY: shape.height / 2; radiusX: shape.r; radiusY: shape.r; startAngle: 0; sweepAngle: 360 }
        }
        ShapePath {
            strokeColor: ring.color
            strokeWidth: ring.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: shape.width / 2; centerY: shape.height / 2; radiusX: shape.r; radiusY: shape.r
                startAngle: -90
                sweepAngle: ring.indeterminate ? 100 : 360 * Math.max(0, Math.min(1, ring.value))
            }
        }
        RotationAnimation on rotation {
            running: ring.indeterminate && ring.visible
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
    }
}
