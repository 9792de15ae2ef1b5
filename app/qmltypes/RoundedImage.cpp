#include "RoundedImage.h"

#include "platform/DesktopIntegration.h"

#include "FluImageFile.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

namespace {
QImage readScaled(const QString& source, const QSize& size, bool autoTransform)
{
    QImage image = readImageFile(source, [autoTransform](QImageReader& reader) { reader.setAutoTransform(autoTransform); });
    if (!image.isNull() && size.width() > 0 && size.height() > 0)
        image = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}
} // namespace

RoundedImage::RoundedImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
}

QString RoundedImage::storedSourceText(const QString& value)
{
    // Only a leading scheme is removed: "qrc" elsewhere in a path is part of a name.
    if (value.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive))
        return value.mid(3);
    return DesktopIntegration::localPathFromUrlText(value);
}

void RoundedImage::setSource(const QString& source)
{
    if (source.isEmpty() || source == m_source)
        return;
    m_source = storedSourceText(source);
    emit sourceChanged();
    if (!m_asynchronous) {
        // A synchronous item shows the new picture, not the first one it loaded.
        m_picture = QImage();
        update();
        return;
    }
    if (!m_source.isEmpty())
        startAsyncLoad();
}

void RoundedImage::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    if (m_loadWaitsForSize && int(width()) > 0 && int(height()) > 0)
        startAsyncLoad();
}

void RoundedImage::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void RoundedImage::startAsyncLoad()
{
    if (!m_isLoading) {
        m_isLoading = true;
        emit isLoadingChanged();
    }
    const quint64 generation = ++m_loadGeneration;
    const QString source = m_source;
    const QSize size { int(width()), int(height()) };
    // A list row's picture gets its source before its size: read then, the
    // file would be kept whole (a 96 px picture for a 36 px circle) until
    // the next load.
    m_loadWaitsForSize = size.width() <= 0 || size.height() <= 0;
    if (m_loadWaitsForSize)
        return;
    // The watcher belongs to the item: when the item goes, the result is dropped.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation]() {
        const QImage image = watcher->result();
        watcher->deleteLater();
        if (generation != m_loadGeneration)
            return; // a newer source is on its way
        if (image.isNull()) {
            setLoading(false);
            return;
        }
        m_picture = image;
        setLoading(false);
        update();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), readScaled, source, size, true));
}

void RoundedImage::paint(QPainter* painter)
{
    if (m_picture.isNull() && !m_asynchronous && !m_source.isEmpty())
        m_picture = readScaled(m_source, QSize(int(width()), int(height())), false);
    if (m_picture.isNull())
        return;

    QPainterPath path;
    path.addEllipse(QRectF(0, 0, width(), height()));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setClipPath(path, Qt::ReplaceClip);
    painter->drawImage(QRect(0, 0, int(width()), int(height())), m_picture);
}
