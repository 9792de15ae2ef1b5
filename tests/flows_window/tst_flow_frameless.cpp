// The frameless main window under a real window manager (openbox), driven with
// the real pointer (xdotool) at the scale factor the variant names: a double
// click on the title bar maximises and restores it, dragging the bar of a
// maximised window restores it under the pointer, and every outermost pixel is
// painted, maximised or not. The screen's size in device pixels is not a whole
// number of logical pixels at 1.5, as on many laptops.
#include "AppHarness.h"
#include "AppStartup.h"
#include "FakeCloud.h"
#include "TestEnv.h"
#include "XSession.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {
const QString kAccount = "window.flow@gmail.com";
const QColor kFrame("#D1D1D1");
const QSize kNormalSize(900, 560);
const QPoint kNormalPlace(60, 40);
} // namespace

class TstFlowFrameless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void edgesWhenNormal();
    void doubleClickMaximisesAndRestores();
    void edgesWhenMaximised();
    void dragFromMaximisedRestoresUnderPointer();
    void dragMovesNormalWindow();
    void cleanupTestCase();

private:
    qreal scale() const { return m_app->window()->devicePixelRatio(); }
    quintptr windowId() const { return m_app->window()->winId(); }
    QRect native() const { return xsession::nativeGeometry(windowId()); }
    // A free place of the title bar (beside the title, before the search box),
    // in device pixels on the screen.
    QPoint freeBarPoint() const;
    QPoint toNative(const QPointF& logicalInWindow) const;
    bool pointerTo(const QPoint& p);
    bool doubleClickBar();
    bool isMaximised() const { return m_app->window()->visibility() == QWindow::Maximized; }
    // The screen as the X server shows it, the window's part saved as a picture.
    QImage grabScreen(const QString& name) const;
    // Presses on the bar at from, moves to to in steps, letting the program
    // answer each step, and releases.
    bool dragBar(const QPoint& from, const QPoint& to, int steps = 8);

    AppHarness* m_app = nullptr;
    xsession::WindowManager m_wm;
    QString m_variant;
};

QPoint TstFlowFrameless::toNative(const QPointF& logical) const
{
    const QRect r = native();
    return r.topLeft() + (logical * scale()).toPoint();
}

QPoint TstFlowFrameless::freeBarPoint() const
{
    QQuickItem* title = m_app->item("appBarTitle");
    QQuickItem* bar = m_app->item("appBarDragArea");
    if (!title || !bar)
        return {};
    const QPointF titleEnd = title->mapToScene(QPointF(title->width(), 0));
    return toNative(QPointF(titleEnd.x() + 16, bar->height() / 2));
}

bool TstFlowFrameless::pointerTo(const QPoint& p)
{
    return xsession::xdo({"mousemove", QString::number(p.x()), QString::number(p.y())});
}

bool TstFlowFrameless::doubleClickBar()
{
    const bool was = isMaximised();
    const QPoint p = freeBarPoint();
    // One run of the tool, so the two clicks are as close as a hand's; a tremble
    // between press and release keeps the first one a click.
    if (!xsession::xdo({"mousemove", QString::number(p.x()), QString::number(p.y()), "mousedown", "1", "sleep",
                        "0.04", "mousemove_relative", "2", "1", "sleep", "0.04", "mouseup", "1", "sleep", "0.1",
                        "click", "1"}))
        return false;
    return m_app->waitFor([&] { return isMaximised() != was; });
}

QImage TstFlowFrameless::grabScreen(const QString& name) const
{
    m_app->waitForFrames(2);
    QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    screen.copy(native()).save(AppHarness::screenshotDir() + "/" + name + "-" + m_variant + ".png");
    return screen;
}

bool TstFlowFrameless::dragBar(const QPoint& from, const QPoint& to, int steps)
{
    QQuickItem* area = m_app->item("appBarDragArea");
    if (!area || !pointerTo(from) || !xsession::xdo({"mousedown", "1"}))
        return false;
    if (!m_app->waitFor([&] { return area->property("pressed").toBool(); }))
        return false;
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        const QPoint windowAtStep = native().topLeft();
        if (!pointerTo(p))
            return false;
        // As a hand moves: the next step only once this one has landed, with
        // the program (before the move starts) or as a move of the window (by
        // the window manager or the program), or after a short while.
        m_app->waitFor(
            [&] {
                const QPoint seen = toNative(area->mapToScene(
                    QPointF(area->property("mouseX").toReal(), area->property("mouseY").toReal())));
                return (seen - p).manhattanLength() <= 2 || native().topLeft() != windowAtStep;
            },
            500);
        m_app->waitForFrames(1);
    }
    return xsession::xdo({"mouseup", "1"});
}

void TstFlowFrameless::initTestCase()
{
    m_variant = qEnvironmentVariable("ROSTELLA_FLOW_VARIANT");
    QVERIFY2(m_wm.start(), "openbox did not take the screen (scripts/setup installs it)");
    m_app = new AppHarness();
    const auto tokens = m_app->fake().addAccount(kAccount, 1);
    // One signed-in account: no add-account dialog over the title bar.
    QVERIFY(m_app->start([&](const QString& path) {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
            db.setDatabaseName(path);
            QSqlQuery q(db);
            ok = db.open()
                 && q.prepare("INSERT INTO Account (account, access_token, refresh_token, expiration, created_at, "
                              "cloud_id, name) VALUES (?, ?, ?, 3600, ?, 1, ?)");
            q.addBindValue(kAccount);
            q.addBindValue(tokens.accessToken);
            q.addBindValue(tokens.refreshToken);
            q.addBindValue(QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss"));
            q.addBindValue(kAccount);
            ok = ok && q.exec();
        }
        QSqlDatabase::removeDatabase("seed");
        return ok;
    }));
    QCOMPARE(scale(), m_variant.toDouble());
    QQuickWindow* window = m_app->window();
    window->setGeometry(QRect(kNormalPlace, kNormalSize));
    QVERIFY(m_app->waitFor([&] { return native() == QRect(kNormalPlace * scale(), kNormalSize * scale()); }));
}

void TstFlowFrameless::cleanupTestCase()
{
    AppStartup::closeWindows();
    delete m_app;
}

void TstFlowFrameless::edgesWhenNormal()
{
    const QImage screen = grabScreen("window-edges-normal");
    const QString faults = xsession::unpaintedEdges(screen, native(), kFrame);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void TstFlowFrameless::doubleClickMaximisesAndRestores()
{
    QVERIFY(doubleClickBar());
    QVERIFY(m_app->waitFor([&] { return native() == xsession::screenGeometry(); }));
    QVERIFY(doubleClickBar());
    QCOMPARE(m_app->window()->visibility(), QWindow::Windowed);
    QVERIFY(m_app->waitFor([&] { return m_app->window()->size() == kNormalSize; }));
}

void TstFlowFrameless::edgesWhenMaximised()
{
    QVERIFY(doubleClickBar());
    QVERIFY(m_app->waitFor([&] { return native() == xsession::screenGeometry(); }));
    const QImage screen = grabScreen("window-edges-maximised");
    // The maximised window has no frame line: the content goes to the screen's edge.
    const QString faults = xsession::unpaintedEdges(screen, screen.rect());
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void TstFlowFrameless::dragFromMaximisedRestoresUnderPointer()
{
    if (!isMaximised())
        QVERIFY(doubleClickBar());
    QVERIFY(m_app->waitFor([&] { return native() == xsession::screenGeometry(); }));
    const QRect maximised = native();
    const QPoint from = freeBarPoint();
    const double across = double(from.x() - maximised.x()) / maximised.width();
    const int down = from.y() - maximised.y();
    const QPoint to = from + QPoint(int(300 * scale()), int(200 * scale()));
    QVERIFY(dragBar(from, to));
    QVERIFY(m_app->waitFor([&] { return !isMaximised(); }));
    // Back to its normal size, held by the bar where it was taken.
    QVERIFY(m_app->waitFor([&] { return native().size() == kNormalSize * scale(); }));
    QVERIFY(m_app->waitFor([&] {
        const QRect r = native();
        return qAbs(r.x() + across * r.width() - to.x()) <= 2 * scale() && qAbs(r.y() + down - to.y()) <= 2 * scale();
    }));
}

void TstFlowFrameless::dragMovesNormalWindow()
{
    QVERIFY(!isMaximised());
    const QRect before = native();
    const QPoint from = freeBarPoint();
    const QPoint to = from - QPoint(int(120 * scale()), int(60 * scale()));
    QVERIFY(dragBar(from, to));
    // The window follows the pointer from where the bar was taken.
    const QPoint expected = before.topLeft() + to - from;
    const bool moved = m_app->waitFor([&] { return (native().topLeft() - expected).manhattanLength() <= 2; });
    QVERIFY2(moved, qPrintable(QString("at %1,%2 instead of %3,%4")
                                   .arg(native().x()).arg(native().y()).arg(expected.x()).arg(expected.y())));
    QCOMPARE(native().size(), before.size());
    QCOMPARE(m_app->window()->visibility(), QWindow::Windowed);
}

// The scale factor must be set before the application object exists.
int main(int argc, char* argv[])
{
    qputenv("QT_SCALE_FACTOR", qgetenv("ROSTELLA_FLOW_VARIANT"));
    AppStartup::setStartupEnvironment();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QGuiApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Vorlane"));
    TstFlowFrameless test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_flow_frameless.moc"
