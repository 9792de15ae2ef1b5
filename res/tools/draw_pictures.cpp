// Renders the program's bitmaps: the twelve default contact pictures
// res/0.png..11.png and the application icon (res/svg/AppIcon.svg) as
// res/AppIcon.png and res/AppIcon.ico. The icons are drawn from res/svg at
// run time, at the size of the screen's pixels.
// Build and run by hand when a picture changes:
//   g++ -std=c++17 -fPIC draw_pictures.cpp $(pkg-config --cflags --libs Qt5Gui Qt5Svg) -o /tmp/draw_pictures
//   QT_QPA_PLATFORM=offscreen /tmp/draw_pictures res
// The build runs it as well, for the icon theme's sizes of the application icon:
//   draw_pictures --icon <svg> <theme folder> <name> <size>...
// writes <theme folder>/<size>x<size>/apps/<name>.png for each size.
#include <QDir>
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
