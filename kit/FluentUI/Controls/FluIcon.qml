import QtQuick 2.15

// A picture drawn from its SVG in the screen's own pixels: the picture is made
// at the size it is shown (`sourceSize` follows `width` and `height`), so no
// scaling smears it at any scale factor. Place it on whole pixels (centre it
// with Math.round) for the sharpest edges.
Image {
    sourceSize: Qt.size(width, height)
    fillMode: Image.PreserveAspectFit
    smooth: true
}
