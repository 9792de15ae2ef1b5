#pragma once

#include <QQuickImageProvider>

// Serves the kit's icons (FluIcon) as bitmaps drawn from their SVG at build
// time, one for each size the screens show them at and each usual scale
// factor, so no SVG reader is loaded while the program runs. An icon is asked
// for as image://fluicon/<its SVG's resource path>; a size with no bitmap is
// drawn from the SVG itself, as Qt would have drawn it.
class FluIconProvider : public QQuickImageProvider
{
public:
    static constexpr const char* name = "fluicon";

    FluIconProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The resource holding the bitmap of `svg` (":/res/svg/edit.svg") asked for
    // at `requested` pixels; an empty request is the SVG's own size.
    static QString rasterPath(const QString& svg, const QSize& requested);
};
