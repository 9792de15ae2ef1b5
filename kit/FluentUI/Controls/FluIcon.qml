import QtQuick 2.15

// An icon in the screen's own pixels: `svg` names its SVG in the resources
// ("qrc:/res/svg/edit.svg") and the picture is the bitmap the build drew from
// it at the size it is shown (`sourceSize` follows `width` and `height`) and
// the screen's scale, so no scaling smears it and no SVG reader is loaded.
// Place it on whole pixels (centre it with Math.round) for the sharpest edges.
Image {
    property url svg
    source: {
        const path = String(svg)
        return path.startsWith("qrc:/") ? "image://fluicon/" + path.substring(5) : path
    }
    sourceSize: Qt.size(width, height)
    fillMode: Image.PreserveAspectFit
    smooth: true
}
