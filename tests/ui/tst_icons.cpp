// Icons at the screen's scale (QT_SCALE_FACTOR of the run): each kit control
// that shows a picture draws its SVG in the screen's own pixels, pixel for pixel
// as the SVG renderer draws it at that size over what lies behind, and not a
// bitmap of another size scaled to fit: the bitmap the build drew at that size.
#include "FluIconProvider.h"
#include "FluentUI.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QtTest>

#include <cmath>
#include <memory>

class TstIcons : public QObject
{
    Q_OBJECT

private slots:
    void drawnAtTheScreensPixels_data();
    void drawnAtTheScreensPixels();
};

namespace {

// The visible pictures under item.
void imagesUnder(QQuickItem* item, QList<QQuickItem*>& out)
{
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->inherits("QQuickImage"))
            out << child;
        imagesUnder(child, out);
    }
}

bool whole(qreal v)
{
    return std::abs(v - std::round(v)) < 0.01;
}

} // namespace

void TstIcons::drawnAtTheScreensPixels_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("pictures");

    QTest::newRow("icon button") << R"(FluIconButton { iconSource: "qrc:/res/svg/edit.svg"; text: "Edit" })" << 1;
    QTest::newRow("icon-only button")
        << R"(FluIconButton { iconSource: "qrc:/res/svg/setting.svg"; iconSize: 16; text: "Settings";
                              display: AbstractButton.IconOnly })" << 1;
    QTest::newRow("menu item with a tick")
        << R"(FluMenuItem { width: 200; text: "Family"; iconSource: "qrc:/res/svg/label.svg";
                            trailingIconSource: "qrc:/res/svg/tick.svg" })" << 2;
    QTest::newRow("search box")
        << R"(FluAutoSuggestBox { width: 200; iconSource: "qrc:/res/svg/search.svg" })" << 1;
}

void TstIcons::drawnAtTheScreensPixels()
{
    QFETCH(QString, control);
    QFETCH(int, pictures);

    QQmlEngine engine;
    FluentUI::getInstance()->registerTypes(&engine);
    QQmlComponent component(&engine);
    // The control's place is moved so that its first picture starts on an even
    // pixel: at 1.5 that is still a whole pixel of the screen. Where the layout
    // puts a picture is the layout's business; here it is how it is drawn.
    component.setData(QStringLiteral("import QtQuick 2.15\nimport QtQuick.Controls 2.15\nimport FluentUI 1.0\n"
                                     "Rectangle { width: 240; height: 80; color: \"white\"\n Item { objectName: \"place\"; x: 8; y: 8\n %1 } }")
                          .arg(control)
                          .toUtf8(),
                      QUrl("qrc:/tst_icons.qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    QVERIFY2(root, qPrintable(component.errorString()));
    QQuickWindow window;
    window.resize(240, 80);
    root->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QList<QQuickItem*> images;
    imagesUnder(root.get(), images);
    QCOMPARE(images.size(), pictures);
    QTRY_VERIFY(std::all_of(images.begin(), images.end(),
                            [](QQuickItem* i) { return i->property("status").toInt() == 1; }));   // Ready
    // Drawn without an SVG reader: the plugin would bring QtSvg and QtWidgets.
    QFile maps("/proc/self/maps");
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY2(!maps.readAll().contains("imageformats/libqsvg"), "the SVG image reader was loaded");
    QQuickItem* place = root->findChild<QQuickItem*>("place");
    QVERIFY(place);
    const QPointF first = images.first()->mapToScene(QPointF(0, 0));
    place->setPosition(place->position() + QPointF(std::ceil(first.x() / 2) * 2 - first.x(),
                                                   std::ceil(first.y() / 2) * 2 - first.y()));

    const qreal ratio = window.effectiveDevicePixelRatio();
    const QImage shown = window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (QQuickItem* image : images)
        image->setOpacity(0);
    const QImage behind = window.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);

    for (QQuickItem* image : images) {
        const QString source = image->property("svg").toUrl().toString();
        QVERIFY2(source.startsWith("qrc:/") && source.endsWith(".svg"), qPrintable(source));
        const QRectF logical = image->mapRectToScene(QRectF(0, 0, image->width(), image->height()));
        const QRectF device(logical.topLeft() * ratio, logical.size() * ratio);
        QVERIFY2(whole(device.x()) && whole(device.y()) && whole(device.width()) && whole(device.height()),
                 qPrintable(QStringLiteral("%1 lies across screen pixels").arg(source)));
        const QRect at = device.toRect();
        // Drawn from the build's bitmap, not by an SVG reader at run time.
        QVERIFY2(QFile::exists(FluIconProvider::rasterPath(source.mid(3), at.size())),
                 qPrintable(QStringLiteral("%1 has no bitmap of %2x%3").arg(source).arg(at.width()).arg(at.height())));

        // The SVG as its renderer draws it at this size, over what lies behind.
        QImage expected = behind.copy(at);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            QSvgRenderer(source.mid(3)).render(&painter, QRectF(0, 0, at.width(), at.height()));
        }
        const QImage got = shown.copy(at);
        QVERIFY(!at.isEmpty() && got.size() == at.size() && shown.rect().contains(at));
        qint64 total = 0;
        int worst = 0;
        for (int y = 0; y < at.height(); ++y) {
            for (int x = 0; x < at.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    total += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
            }
        }
        const double mean = double(total) / (3.0 * at.width() * at.height());
        // Rounding in the two paths may differ by a step; a picture made at
        // another size and scaled smears its edges by 20 steps and more.
        QVERIFY2(mean < 0.5 && worst <= 4,
                 qPrintable(QStringLiteral("%1 at %2x: mean difference %3, worst %4")
                                .arg(source).arg(ratio).arg(mean).arg(worst)));
    }
}

int main(int argc, char* argv[])
{
    // QT_SCALE_FACTOR alone: the offscreen screen's own DPI adds nothing.
    QGuiApplication app(argc, argv);
    TstIcons test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icons.moc"
