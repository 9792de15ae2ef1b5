// Renders the program's bitmaps: the twelve default contact pictures
// res/0.png..11.png and the application icon (res/svg/AppIcon.svg) as
// res/AppIcon.png and res/AppIcon.ico.
// Build and run by hand when a picture changes:
//   g++ -std=c++17 -fPIC draw_pictures.cpp $(pkg-config --cflags --libs Qt5Gui Qt5Svg) -o /tmp/draw_pictures
//   QT_QPA_PLATFORM=offscreen /tmp/draw_pictures res
// The build runs it as well, for the icon theme's sizes of the application icon:
//   draw_pictures --icon <svg> <theme folder> <name> <size>...
// writes <theme folder>/<size>x<size>/apps/<name>.png for each size; and the
// icons' bitmaps for the screens:
//   draw_pictures --icon-rasters <sizes file> <svg folder> <out folder> <qrc> <prefix> <scale>...
// draws each icon of the sizes file (res/icon-sizes.txt) at each of its sizes
// times each scale, as Qt's SVG reader draws it for an Image of that size,
// and its own size, into <out folder>, and lists them in <qrc> under <prefix>.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTextStream>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cstdio>

static QImage renderSvg(const QString& file, int size)
{
    QSvgRenderer renderer(file);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

static QImage contactPicture(const QColor& colour, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 215));
    const double s = size / 96.0;
    p.drawEllipse(QPointF(48 * s, 38 * s), 15 * s, 15 * s);
    QPainterPath body;
    body.moveTo(20 * s, 84 * s);
    body.cubicTo(22 * s, 62 * s, 34 * s, 57 * s, 48 * s, 57 * s);
    body.cubicTo(62 * s, 57 * s, 74 * s, 62 * s, 76 * s, 84 * s);
    body.closeSubpath();
    p.drawPath(body);
    return image;
}

static int drawIconSizes(const QString& svg, const QDir& theme, const QString& name, const QStringList& sizes)
{
    for (const QString& text : sizes) {
        bool ok = false;
        const int size = text.toInt(&ok);
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!ok || size <= 0 || !theme.mkpath(folder)
            || !renderSvg(svg, size).save(theme.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png")))) {
            fprintf(stderr, "draw_pictures: cannot draw %s at size %s\n", qPrintable(svg), qPrintable(text));
            return 1;
        }
    }
    return 0;
}

// Qt's SVG reader at `pixels` (none: the SVG's own size): what an Image whose
// sourceSize times the screen's scale is `pixels` was shown with at run time.
static QImage readSvg(const QString& file, int pixels)
{
    QImageReader reader(file, "svg");
    const QSize own = reader.size();
    if (pixels > 0 && own.isValid() && !own.isEmpty()) {
        const qreal ratio = qMax(pixels / qreal(own.width()), pixels / qreal(own.height()));
        reader.setScaledSize(QSize(qRound(own.width() * ratio), qRound(own.height() * ratio)));
    }
    return reader.read();
}

static int drawIconRasters(const QStringList& args)
{
    QFile sizes(args.at(0));
    if (!sizes.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fprintf(stderr, "draw_pictures: cannot read %s\n", qPrintable(args.at(0)));
        return 1;
    }
    const QDir svgDir(args.at(1));
    const QDir out(args.at(2));
    const QString prefix = args.at(4);
    QList<qreal> scales;
    for (const QString& text : args.mid(5))
        scales << text.toDouble();
    if (!out.mkpath(QStringLiteral(".")) || scales.contains(0.0)) {
        fprintf(stderr, "draw_pictures: bad output folder or scale\n");
        return 1;
    }
    QString qrc;
    QTextStream list(&qrc);
    list << "<RCC>\n    <qresource prefix=\"" << prefix << "\">\n";
    const auto write = [&](const QImage& image, const QString& name) {
        const QString path = out.absoluteFilePath(name);
        if (image.isNull() || !image.save(path, "png"))
            return false;
        list << "        <file alias=\"" << name << "\">" << path << "</file>\n";
        return true;
    };
    QTextStream in(&sizes);
    while (!in.atEnd()) {
        const QString line = in.readLine().section(QLatin1Char('#'), 0, 0).simplified();
        if (line.isEmpty())
            continue;
        const QStringList words = line.split(QLatin1Char(' '));
        const QString icon = words.first();
        const QString svg = svgDir.filePath(icon + QStringLiteral(".svg"));
        if (!write(readSvg(svg, 0), icon + QStringLiteral(".png"))) {
            fprintf(stderr, "draw_pictures: cannot draw %s\n", qPrintable(svg));
            return 1;
        }
        QList<int> done;
        for (const QString& text : words.mid(1)) {
            const int size = text.toInt();
            for (const qreal scale : scales) {
                // As QSize * qreal rounds the Image's sourceSize to the screen's pixels.
                const int pixels = qRound(size * scale);
                if (size <= 0 || done.contains(pixels))
                    continue;
                done << pixels;
                if (!write(readSvg(svg, pixels), QStringLiteral("%1.%2x%2.png").arg(icon).arg(pixels))) {
                    fprintf(stderr, "draw_pictures: cannot draw %s at %d px\n", qPrintable(svg), pixels);
                    return 1;
                }
            }
        }
    }
    list << "    </qresource>\n</RCC>\n";
    list.flush();
    QFile file(args.at(3));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(qrc.toUtf8()) < 0) {
        fprintf(stderr, "draw_pictures: cannot write %s\n", qPrintable(args.at(3)));
        return 1;
    }
    return 0;
}

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--icon")) {
        if (args.size() < 5) {
            fprintf(stderr, "usage: draw_pictures --icon <svg> <theme folder> <name> <size>...\n");
            return 2;
        }
        return drawIconSizes(args.at(1), QDir(args.at(2)), args.at(3), args.mid(4));
    }
    if (args.value(0) == QLatin1String("--icon-rasters")) {
        if (args.size() < 7) {
            fprintf(stderr, "usage: draw_pictures --icon-rasters <sizes file> <svg folder> <out folder> <qrc> <prefix> <scale>...\n");
            return 2;
        }
        return drawIconRasters(args.mid(1));
    }
    const QDir res(args.isEmpty() ? QStringLiteral("res") : args.at(0));
    const QDir svgDir(res.filePath(QStringLiteral("svg")));
    const char* colours[12] = { "#7BA7D9", "#E08E79", "#8CC084", "#C59BD8", "#E3B95F", "#6FC2C2",
                                "#D98BA7", "#9AA6B4", "#A3C46C", "#7F8FD6", "#D7A17A", "#5FAF9B" };
    for (int i = 0; i < 12; ++i)
        contactPicture(QColor(colours[i]), 96).save(res.filePath(QStringLiteral("%1.png").arg(i)));
    const QString appIcon = svgDir.filePath(QStringLiteral("AppIcon.svg"));
    renderSvg(appIcon, 128).save(res.filePath(QStringLiteral("AppIcon.png")));
    QImageWriter ico(res.filePath(QStringLiteral("AppIcon.ico")), "ico");
    return ico.write(renderSvg(appIcon, 64)) ? 0 : 1;
}
