#include "FluImageFile.h"

#include <QFileInfo>
#include <QImageReader>

QImage readImageFile(const QString& path, const std::function<void(QImageReader&)>& setup)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (!suffix.isEmpty()) {
        QImageReader reader(path, suffix);
        reader.setAutoDetectImageFormat(false);
        if (setup)
            setup(reader);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    QImageReader reader(path);
    if (setup)
        setup(reader);
    return reader.read();
}
