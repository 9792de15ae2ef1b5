// Renders the program's pictures: every res/svg/*.svg to res/<name>.png at 48 px,
// the twelve default contact pictures res/0.png..11.png, and res/AppIcon.ico.
// Build and run by hand when a picture changes:
//   g++ -std=c++17 -fPIC draw_pictures.cpp $(pkg-config --cflags --libs Qt5Gui Qt5Svg) -o /tmp/draw_pictures
//   QT_QPA_PLATFORM=offscreen /tmp/draw_pictures res
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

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

static QImage appIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 64.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#0F6CBD"));
    p.drawRoundedRect(QRectF(2 * s, 2 * s, 60 * s, 60 * s), 12 * s, 12 * s);
    // A contact card: a head, shoulders and two text lines.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(11 * s, 16 * s, 42 * s, 32 * s), 4 * s, 4 * s);
    p.setBrush(QColor("#0F6CBD"));
    p.drawEllipse(QPointF(22 * s, 28 * s), 5 * s, 5 * s);
    QPainterPath body;
    body.moveTo(14 * s, 43 * s);
    body.cubicTo(15 * s, 36 * s, 18 * s, 35 * s, 22 * s, 35 * s);
    body.cubicTo(26 * s, 35 * s, 29 * s, 36 * s, 30 * s, 43 * s);
    body.closeSubpath();
    p.drawPath(body);
    p.drawRoundedRect(QRectF(34 * s, 25 * s, 14 * s, 3 * s), 1.5 * s, 1.5 * s);
    p.drawRoundedRect(QRectF(34 * s, 33 * s, 10 * s, 3 * s), 1.5 * s, 1.5 * s);
    return image;
}

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QDir res(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("res"));
    const QDir svgDir(res.filePath(QStringLiteral("svg")));
    for (const QString& name : svgDir.entryList({ QStringLiteral("*.svg") }, QDir::Files)) {
        const QString base = name.left(name.size() - 4);
        renderSvg(svgDir.filePath(name), 48).save(res.filePath(base + QStringLiteral(".png")));
    }
    const char* colours[12] = { "#7BA7D9", "#E08E79", "#8CC084", "#C59BD8", "#E3B95F", "#6FC2C2",
                                "#D98BA7", "#9AA6B4", "#A3C46C", "#7F8FD6", "#D7A17A", "#5FAF9B" };
    for (int i = 0; i < 12; ++i)
        contactPicture(QColor(colours[i]), 96).save(res.filePath(QStringLiteral("%1.png").arg(i)));
    appIcon(128).save(res.filePath(QStringLiteral("AppIcon.png")));
    QImageWriter ico(res.filePath(QStringLiteral("AppIcon.ico")), "ico");
    return ico.write(appIcon(64)) ? 0 : 1;
}
