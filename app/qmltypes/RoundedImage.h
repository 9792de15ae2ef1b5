#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

// A picture clipped to the ellipse of the item, optionally decoded off the GUI thread.
class RoundedImage : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool asynchronous READ asynchronous WRITE setAsynchronous NOTIFY isLoadingChanged)

public:
    explicit RoundedImage(QQuickItem* parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString& source);
    bool isLoading() const { return m_isLoading; }
    bool asynchronous() const { return m_asynchronous; }
    void setAsynchronous(bool asynchronous) { m_asynchronous = asynchronous; }

    void paint(QPainter* painter) override;

    // The form a source text is stored in: a resource URL becomes a resource path
    // (":/..."), a file URL a local path; everything else stays as it is.
    static QString storedSourceText(const QString& value);

    // Test access: whether a picture is held, and its size.
    bool hasPicture() const { return !m_picture.isNull(); }
    QSize pictureSize() const { return m_picture.size(); }

protected:
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

signals:
    void sourceChanged();
    void isLoadingChanged();

private:
    void startAsyncLoad();
    void setLoading(bool loading);

    QString m_source;
    bool m_isLoading = false;
    bool m_asynchronous = false;
    QImage m_picture;
    quint64 m_loadGeneration = 0;
    // A source set before the item had a size waits for it.
    bool m_loadWaitsForSize = false;
};
