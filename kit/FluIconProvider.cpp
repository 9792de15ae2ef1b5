#include "FluIconProvider.h"

#include "FluImageFile.h"

#include <QFile>
#include <QImageReader>

FluIconProvider::FluIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QString FluIconProvider::rasterPath(const QString& svg, const QSize& requested)
{
    QString base = svg;
    if (base.endsWith(QLatin1String(".svg")))
        base.chop(4);
    if (requested.width() <= 0 && requested.height() <= 0)
        return base + QStringLiteral(".png");
    return base + QStringLiteral(".%1x%2.png").arg(qMax(requested.width(), 0)).arg(qMax(requested.height(), 0));
}

QImage FluIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QString svg = QStringLiteral(":/") + id;
    const QString raster = rasterPath(svg, requestedSize);
    // A size or scale the build drew no bitmap for: the SVG, drawn as an Image
    // drawing it keeps its aspect and covers the size asked for.
    const QImage image = readImageFile(QFile::exists(raster) ? raster : svg, [&requestedSize](QImageReader& reader) {
        const QSize own = reader.size();
        if (reader.format() == "svg" && own.isValid() && !own.isEmpty()
            && (requestedSize.width() > 0 || requestedSize.height() > 0)) {
            const qreal ratio = qMax(requestedSize.width() / qreal(own.width()), requestedSize.height() / qreal(own.height()));
            reader.setScaledSize(QSize(qRound(own.width() * ratio), qRound(own.height() * ratio)));
        }
    });
    if (size)
        *size = image.size();
    return image;
}
