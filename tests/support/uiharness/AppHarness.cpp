#include "AppHarness.h"

#include "AppStartup.h"
#include "FakeCloud.h"
#include "FluentUI.h"
#include "LayoutCheck.h"
#include "ScreenGrab.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"
#include "WaitUntil.h"

#include <QDataStream>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace {

AppHarness* g_harness = nullptr;
QtMessageHandler g_previousHandler = nullptr;
QMutex g_consoleMutex;

// How often a wait looks at its condition when no event came.
constexpr int kPollMs = 5;

const char* const kSchemes[] = {"http", "https", "file", "mailto", "tel"};

bool effectivelyVisible(QObject* object)
{
    if (auto* item = qobject_cast<QQuickItem*>(object))
        return item->isVisible();
    const QVariant visible = object->property("visible");
    return !visible.isValid() || visible.toBool();
}

// The objects a walk has been at: a walk passes some twice (an item is its
// parent's QObject child and visual child), and a hash node per object cost
// more than the walk.
class SeenSet
{
public:
    // False when it was there already.
    bool insert(const void* p)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        for (size_t at = slotOf(p) & mask;; at = (at + 1) & mask) {
            if (m_slots[at] == p)
                return false;
            if (!m_slots[at]) {
                m_slots[at] = p;
                ++m_count;
                return true;
            }
        }
    }

private:
    static size_t slotOf(const void* p)
    {
        const auto v = reinterpret_cast<quintptr>(p);
        return size_t((v >> 4) ^ (v >> 16));
    }

    void grow()
    {
        std::vector<const void*> old(std::max<size_t>(4096, m_slots.size() * 2), nullptr);
        old.swap(m_slots);
        m_count = 0;
        for (const void* p : old) {
            if (p)
                insert(p);
        }
    }

    std::vector<const void*> m_slots;
    size_t m_count = 0;
};

// The objects of a name below the roots: their QObject children and, for
// items, their visual children; for a pop-up (not an item), its content item
// too (an item's content item is one of its children). Visible matches come
// first, in the order found; with firstOnly the walk ends at the first visible
// match, which is all a look-up by path takes.
class Search
{
public:
    Search(const QString& name, bool firstOnly)
        : m_name(name)
        , m_firstOnly(firstOnly)
    {
    }

    QList<QObject*> under(const QList<QObject*>& roots)
    {
        for (QObject* root : roots)
            walk(root);
        QList<QObject*> visible;
        QList<QObject*> hidden;
        for (QObject* o : m_found)
            (effectivelyVisible(o) ? visible : hidden) << o;
        return visible + hidden;
    }

private:
    void walk(QObject* object)
    {
        if (m_done || !object || !m_seen.insert(object))
            return;
        if (object->objectName() == m_name) {
            m_found << object;
            if (m_firstOnly && effectivelyVisible(object)) {
                m_done = true;
                return;
            }
        }
        for (QObject* child : object->children())
            walk(child);
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems())
                walk(child);
            return;
        }
        const QVariant content = object->property("contentItem");
        if (content.isValid())
            walk(content.value<QQuickItem*>());
    }

    const QString& m_name;
    const bool m_firstOnly;
    QList<QObject*> m_found;
    SeenSet m_seen;
    bool m_done = false;
};

QList<QObject*> topLevelRoots()
{
    QList<QObject*> roots;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(w)) {
            if (!quick->isVisible())
                continue;
            roots << quick;
            roots << quick->contentItem();
        }
    }
    return roots;
}

} // namespace

AppHarness::AppHarness()
{
    g_harness = this;
    g_previousHandler = qInstallMessageHandler(&AppHarness::messageHandler);

    m_env = std::make_unique<TestEnv>();
    m_fake = std::make_unique<FakeCloud>();

    // The engine reads its service addresses from a configuration file, as the real program does.
    const QString ini = m_env->root() + "/Rostella.ini";
    QFile file(ini);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(m_fake->iniFragment().toUtf8());
        file.write("[Links]\n"
                   "guide=https://help.example.test/guide\n"
                   "faq=https://help.example.test/faq\n"
                   "product=https://www.example.test/rostella\n"
                   "support=https://help.example.test/support\n");
        file.close();
    }
    qputenv("ROSTELLA_CONFIG", ini.toUtf8());
    ServiceConfig::reloadForTesting(ini);

    m_binDir = m_env->root() + "/bin";
    QDir().mkpath(m_binDir);
    m_savedPath = qgetenv("PATH");
    qputenv("PATH", (m_binDir + ":").toUtf8() + m_savedPath);
    setMailLookupScript(QString());

    m_network = new QNetworkAccessManager(this);
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

AppHarness::~AppHarness()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // As the program ends: the windows go while the engine still runs their
    // bindings' contexts (else every binding on a parent fails noisily).
    AppStartup::closeWindows();
    delete m_engine;
    m_engine = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_env.reset();
    m_fake.reset();
    qputenv("PATH", m_savedPath);
    qunsetenv("ROSTELLA_CONFIG");
    qInstallMessageHandler(g_previousHandler);
    g_harness = nullptr;
}

FakeCloud& AppHarness::fake()
{
    return *m_fake;
}

TestEnv& AppHarness::env()
{
    return *m_env;
}

void AppHarness::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&g_consoleMutex);
        if (g_harness)
            g_harness->m_console << text;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

void AppHarness::setMailLookupScript(const QString& body)
{
    const QString path = m_binDir + "/nslookup";
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    script.write("#!/bin/sh\n");
    script.write(body.toUtf8());
    script.write("\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool AppHarness::start(const std::function<bool(const QString&)>& seedDatabase)
{
    if (seedDatabase) {
        const QString path = m_env->databasePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!TestEnv::copyTemplate(path) || !seedDatabase(path))
            return false;
    }
    // The engine is made here, before the program's start-up asks for it:
    // worker pauses of a few milliseconds, and sign-in ports of its own, so
    // flows can run side by side.
    WebSocketLimits signIn;
    signIn.ports = freeLoopbackPorts(8);
    if (signIn.ports.first == 0)
        return false;
    WCloudServer::shareInstance(nullptr, testtiming::engine(), signIn);
    m_engine = new QQmlApplicationEngine();
    AppStartup::registerQmlTypesAndContext(m_engine);
    FluentUI::getInstance()->registerTypes(m_engine);
    m_engine->load(QUrl(QStringLiteral("qrc:/qml/App.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    const bool found = waitFor([this] {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->objectName() == QLatin1String("mainWindow"))
                m_window = qobject_cast<QQuickWindow*>(w);
        }
        return !m_window.isNull();
    });
    if (!found || !QTest::qWaitForWindowExposed(m_window))
        return false;
    return connect(m_window, SIGNAL(infoBarMessage(QString, QString, QString)), this,
                   SLOT(recordMessage(QString, QString, QString)));
}

QQuickWindow* AppHarness::window() const
{
    return m_window;
}

QObject* AppHarness::find(const QString& path) const
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QList<QObject*> roots = topLevelRoots();
    QObject* found = nullptr;
    for (const QString& part : parts) {
        const QList<QObject*> matches = Search(part, true).under(roots);
        if (matches.isEmpty())
            return nullptr;
        found = matches.first();
        roots = {found};
    }
    return found;
}

QQuickItem* AppHarness::item(const QString& path) const
{
    return qobject_cast<QQuickItem*>(find(path));
}

QList<QObject*> AppHarness::findAll(const QString& name) const
{
    return Search(name, false).under(topLevelRoots());
}

QVariant AppHarness::property(const QString& path, const char* name) const
{
    QObject* object = find(path);
    return object ? QQmlProperty::read(object, QString::fromLatin1(name)) : QVariant();
}

bool AppHarness::click(const QString& path)
{
    return click(item(path));
}

bool AppHarness::click(QQuickItem* target)
{
    if (!target || !target->isVisible() || !target->isEnabled() || !target->window())
        return false;
    // A frame first: layouts settle in the polish before it, so the item is where it is drawn.
    if (target->window() == m_window)
        waitForFrames(1);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(target->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

bool AppHarness::typeInto(const QString& path, const QString& text)
{
    QQuickItem* target = item(path);
    if (!target || !target->isVisible() || !target->isEnabled())
        return false;
    target->forceActiveFocus();
    if (target->metaObject()->indexOfMethod("selectAll()") >= 0)
        QMetaObject::invokeMethod(target, "selectAll");
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(target->window(), c.toLatin1());
        } else {
            // Beyond ASCII there is no key code: the text alone is what a text box reads.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(target->window(), &press);
            QCoreApplication::sendEvent(target->window(), &release);
        }
    }
    return true;
}

bool AppHarness::pressKey(const QString& path, int key)
{
    QQuickItem* target = item(path);
    if (!target || !target->window())
        return false;
    target->forceActiveFocus();
    QTest::keyClick(target->window(), Qt::Key(key));
    return true;
}

bool AppHarness::pressKey(const QString& path, int key, Qt::KeyboardModifiers modifiers)
{
    QQuickItem* target = item(path);
    if (!target || !target->window())
        return false;
    target->forceActiveFocus();
    QTest::keyClick(target->window(), Qt::Key(key), modifiers);
    return true;
}

bool AppHarness::clickWith(const QString& path, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                           const QPointF& at)
{
    QQuickItem* target = item(path);
    if (!target || !target->isVisible() || !target->isEnabled() || !target->window())
        return false;
    const QPointF local = at.isNull() ? QPointF(target->width() / 2, target->height() / 2) : at;
    QTest::mouseClick(target->window(), button, modifiers, target->mapToScene(local).toPoint());
    return true;
}

bool AppHarness::drag(const QString& path, const QPointF& from, const QPointF& to, int steps)
{
    QQuickItem* target = item(path);
    if (!target || !target->isVisible() || !target->isEnabled() || !target->window() || steps < 1)
        return false;
    QQuickWindow* window = target->window();
    const QPoint start = target->mapToScene(from).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= steps; ++i) {
        const QPointF at = from + (to - from) * (qreal(i) / steps);
        QTest::mouseMove(window, target->mapToScene(at).toPoint());
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, target->mapToScene(to).toPoint());
    return true;
}

bool AppHarness::wheel(const QString& path, int steps)
{
    QQuickItem* target = item(path);
    if (!target || !target->isVisible() || !target->window())
        return false;
    const QPointF scene = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    const QPoint global = target->window()->mapToGlobal(scene.toPoint());
    QWheelEvent event(scene, global, QPoint(), QPoint(0, steps * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Views take the scrolling speed from the time between wheel events.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    event.setTimestamp(ulong(clock.elapsed()) + 1);
    QCoreApplication::sendEvent(target->window(), &event);
    return true;
}

QVariant AppHarness::call(const QString& path, const char* function, const QVariantList& args)
{
    QObject* object = find(path);
    if (!object)
        return QVariant();
    QVariant result;
    QGenericArgument a[4];
    for (int i = 0; i < args.size() && i < 4; ++i)
        a[i] = Q_ARG(QVariant, args[i]);
    QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), a[0], a[1], a[2], a[3]);
    return result;
}

bool AppHarness::scrollIntoView(const QString& path)
{
    QQuickItem* target = item(path);
    if (!target)
        return false;
    for (QQuickItem* p = target->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        QQuickItem* content = p->property("contentItem").value<QQuickItem*>();
        if (!content)
            continue;
        const QRectF area = target->mapRectToItem(content, QRectF(0, 0, target->width(), target->height()));
        const qreal contentY = p->property("contentY").toReal();
        const qreal contentHeight = p->property("contentHeight").toReal();
        const qreal maxY = qMax<qreal>(0, contentHeight - p->height());
        qreal wanted = contentY;
        if (area.bottom() > contentY + p->height())
            wanted = area.bottom() - p->height();
        if (area.top() < wanted)
            wanted = area.top();
        p->setProperty("contentY", qBound<qreal>(0, wanted, maxY));
    }
    return waitForFrames();
}

bool AppHarness::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return waitUntil(condition, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(kPollMs));
}

bool AppHarness::waitForProperty(const QString& path, const char* name, const QVariant& value, int timeoutMs)
{
    return waitFor([&] { return property(path, name) == value; }, timeoutMs);
}

bool AppHarness::waitForVisible(const QString& path, bool visible, int timeoutMs)
{
    return waitFor(
        [&] {
            QObject* object = find(path);
            return object ? effectivelyVisible(object) == visible : !visible;
        },
        timeoutMs);
}

bool AppHarness::waitForFrames(int n, int timeoutMs)
{
    if (!m_window)
        return false;
    QSignalSpy frames(m_window.data(), &QQuickWindow::frameSwapped);
    m_window->update();
    return waitFor([&] {
        if (frames.count() < n)
            m_window->update();
        return frames.count() >= n;
    }, timeoutMs);
}

bool AppHarness::waitForMessage(const QString& kind, const QString& text, int timeoutMs)
{
    return waitFor([&] { return m_messages.contains(qMakePair(kind, text)); }, timeoutMs);
}

QList<QPair<QString, QString>> AppHarness::shownMessages() const
{
    QList<QPair<QString, QString>> shown;
    auto* bar = m_window ? qobject_cast<QQuickItem*>(m_window->property("infoBar").value<QObject*>()) : nullptr;
    if (!bar || !bar->isVisible())
        return shown;
    // Each message's text is the item of that name inside it.
    const std::function<QList<QQuickItem*>(QQuickItem*, const QString&)> named = [&](QQuickItem* under, const QString& name) {
        QList<QQuickItem*> out;
        for (QQuickItem* child : under->childItems()) {
            if (child->objectName() == name && child->isVisible())
                out << child;
            out << named(child, name);
        }
        return out;
    };
    QList<QQuickItem*> items = named(bar, QStringLiteral("infoBarMessage"));
    std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    for (QQuickItem* item : items) {
        const QList<QQuickItem*> texts = named(item, QStringLiteral("infoBarText"));
        shown << qMakePair(item->property("kindName").toString(), texts.isEmpty() ? QString() : texts.first()->property("text").toString());
    }
    return shown;
}

QString AppHarness::messageDetail(const QString& kind, const QString& text) const
{
    const int at = m_messages.lastIndexOf(qMakePair(kind, text));
    return at >= 0 && at < m_details.size() ? m_details.at(at) : QString();
}

bool AppHarness::picturesAsked()
{
    return qEnvironmentVariableIntValue("ROSTELLA_PICTURES") != 0;
}

QString AppHarness::screenshotDir()
{
    QString dir = qEnvironmentVariable("ROSTELLA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

bool AppHarness::screenshot(const QString& name, QQuickWindow* of)
{
    if (!of || of == m_window) {
        const QStringList faults = paintFaults(name);
        for (const QString& fault : faults)
            qWarning().noquote() << "paint:" << fault;
        if (!faults.isEmpty())
            return false;
        return !picturesAsked() || savePicture(name);
    }
    // Another window: its picture is all there is to check.
    if (picturesAsked())
        return savePicture(name, of);
    return !of->grabWindow().isNull();
}

bool AppHarness::savePicture(const QString& name, QQuickWindow* of)
{
    QQuickWindow* target = of ? of : m_window.data();
    if (!target || (target == m_window && !waitForFrames()))
        return false;
    const QImage image = target->grabWindow();
    return !image.isNull() && image.save(screenshotDir() + "/" + name + ".png");
}

bool AppHarness::screenshots(const QString& flow, const QList<int>& widths)
{
    if (!m_window)
        return false;
    const QSize original = m_window->size();
    bool ok = true;
    for (int width : widths) {
        m_window->resize(width, original.height());
        ok = waitFor([&] { return qRound(m_window->contentItem()->width()) == width; }, 5000) && ok;
        ok = savePicture(QStringLiteral("%1-%2").arg(flow).arg(width)) && ok;
    }
    m_window->resize(original);
    ok = waitFor([&] { return m_window->contentItem()->size().toSize() == original; }, 5000) && ok;
    return waitForFrames(2) && ok;
}

QStringList AppHarness::layoutFaults(const QString& step, const QList<int>& widths)
{
    if (!m_window)
        return {QStringLiteral("%1: no main window").arg(step)};
    // At the size the step left: a resize repaints the whole window.
    QStringList faults = paintFaults(step);
    const QSize original = m_window->size();
    bool othersChecked = false;
    for (int width : widths) {
        m_window->resize(width, original.height());
        if (!waitFor([&] { return qRound(m_window->contentItem()->width()) == width; }, 5000) || !waitForFrames(2)) {
            faults << QStringLiteral("%1 at %2 px: the window did not take that width").arg(step).arg(width);
            continue;
        }
        const QStringList found = settledLayoutFaults(m_window);
        for (const QString& fault : found)
            faults << QStringLiteral("%1 at %2 px: %3").arg(step).arg(width).arg(fault);
        // A picture takes longer than the check: only of a fault, unless every step's is asked for.
        if (!found.isEmpty() || picturesAsked())
            savePicture(QStringLiteral("%1-%2").arg(step).arg(width));
        if (othersChecked)
            continue;
        // Windows of their own (About, say) keep their size whatever the main window's.
        othersChecked = true;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* other = qobject_cast<QQuickWindow*>(w);
            if (!other || other == m_window || !other->isVisible())
                continue;
            const QStringList found = settledLayoutFaults(other);
            for (const QString& fault : found)
                faults << QStringLiteral("%1: %2").arg(step, fault);
            if (!found.isEmpty())
                savePicture(QStringLiteral("%1-%2").arg(step, other->objectName()), other);
        }
    }
    m_window->resize(original);
    waitFor([&] { return m_window->contentItem()->size().toSize() == original; }, 5000);
    waitForFrames(2);
    return faults;
}

QStringList AppHarness::settledLayoutFaults(QQuickWindow* window)
{
    // A positioner places what was just added only when it is polished, as a
    // frame starts: check right after that, before the scene is synchronised
    // for drawing (whatever the check reads is then drawn as any change is).
    QStringList found;
    bool checked = false;
    const QMetaObject::Connection connection = connect(
        window, &QQuickWindow::afterAnimating, this,
        [&] {
            if (checked)
                return;
            checked = true;
            found = LayoutCheck::faults(window);
        },
        Qt::DirectConnection);
    window->update();
    const bool drawn = waitFor(
        [&] {
            if (!checked)
                window->update();
            return checked;
        },
        5000);
    disconnect(connection);
    if (!drawn)
        return {QStringLiteral("%1: drew no frame to check").arg(window->objectName())};
    return found;
}

namespace {

// The deepest visible item at a point of the window, for naming a region.
QQuickItem* itemAt(QQuickWindow* window, const QPointF& scenePoint)
{
    QQuickItem* item = window->contentItem();
    for (;;) {
        const QPointF local = item->mapFromScene(scenePoint);
        QQuickItem* child = item->childAt(local.x(), local.y());
        if (!child)
            return item;
        item = child;
    }
}

// Two pixels differ when a channel differs by more than anti-aliasing does.
bool differs(QRgb a, QRgb b)
{
    constexpr int kTolerance = 40;
    return qAbs(qRed(a) - qRed(b)) > kTolerance || qAbs(qGreen(a) - qGreen(b)) > kTolerance
           || qAbs(qBlue(a) - qBlue(b)) > kTolerance;
}

struct Region
{
    QRect bounds;
    int pixels = 0;
};

// Groups the marked pixels into regions: cells of kCell pixels that touch.
QList<Region> regionsOf(const QImage& mask)
{
    constexpr int kCell = 8;
    const int cols = (mask.width() + kCell - 1) / kCell, rows = (mask.height() + kCell - 1) / kCell;
    QVector<Region> cells(cols * rows);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            if (!line[x])
                continue;
            Region& cell = cells[(y / kCell) * cols + x / kCell];
            cell.bounds |= QRect(x, y, 1, 1);
            ++cell.pixels;
        }
    }
    QList<Region> regions;
    QVector<bool> seen(cells.size(), false);
    for (int start = 0; start < cells.size(); ++start) {
        if (seen[start] || !cells[start].pixels)
            continue;
        Region region;
        QList<int> todo{start};
        seen[start] = true;
        while (!todo.isEmpty()) {
            const int at = todo.takeLast();
            region.bounds |= cells[at].bounds;
            region.pixels += cells[at].pixels;
            const int cx = at % cols, cy = at / cols;
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const int nx = cx + d.x(), ny = cy + d.y();
                const int next = ny * cols + nx;
                if (nx >= 0 && nx < cols && ny >= 0 && ny < rows && !seen[next] && cells[next].pixels) {
                    seen[next] = true;
                    todo << next;
                }
            }
        }
        regions << region;
    }
    return regions;
}

// Each visible item's place on screen and what it shows (text, picture,
// colour, turn): the items that changed while the paint was compared (a
// spinner, a tooltip that came up, a count that arrived) are not compared.
struct ItemState
{
    QRectF scene;
    QByteArray shows;
};

void sceneState(QQuickItem* item, QHash<QQuickItem*, ItemState>& out)
{
    if (!item->isVisible())
        return;
    QByteArray shows;
    QDataStream stream(&shows, QIODevice::WriteOnly);
    stream << item->opacity() << item->rotation() << item->scale();
    for (const char* name : {"text", "source", "color", "status", "isLoading", "checked", "currentIndex", "contentY", "contentX"})
        stream << item->property(name);
    out.insert(item, {item->mapRectToScene(QRectF(0, 0, item->width(), item->height())), shows});
    for (QQuickItem* child : item->childItems())
        sceneState(child, out);
}

QHash<QQuickItem*, ItemState> sceneState(QQuickWindow* window)
{
    QHash<QQuickItem*, ItemState> state;
    sceneState(window->contentItem(), state);
    return state;
}

QRegion changedBetween(const QHash<QQuickItem*, ItemState>& before, const QHash<QQuickItem*, ItemState>& after)
{
    QRegion changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto now = after.constFind(it.key());
        if (now == after.cend() || now->scene != it->scene || now->shows != it->shows) {
            changed += it->scene.toAlignedRect().adjusted(-1, -1, 1, 1);
            if (now != after.cend())
                changed += now->scene.toAlignedRect().adjusted(-1, -1, 1, 1);
        }
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changed += it->scene.toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    return changed;
}

} // namespace

QImage AppHarness::shownOnScreen(QWindow* window)
{
    if (!window)
        window = m_window.data();
    if (!window)
        return {};
    if (!m_screenGrab)
        m_screenGrab = std::make_unique<ScreenGrab>();
    const QImage shown = m_screenGrab->grab(window);
    if (!shown.isNull())
        return shown;
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QStringList AppHarness::paintFaults(const QString& step)
{
    if (!m_window)
        return {QStringLiteral("%1: no main window").arg(step)};
    QQuickWindow* window = m_window.data();
    const auto onScreen = [this, window] { return shownOnScreen(window); };
    // Every item that changed from one frame drawn meanwhile to the next (an
    // animation, a count that arrived) with each place it was drawn at: a
    // moving item is drawn at places its first and last states do not hold,
    // the more so the farther apart frames come on a loaded machine.
    const QSize size = window->size();
    QHash<QQuickItem*, ItemState> last = sceneState(window);
    QRegion skipped;
    const auto recordFrame = [&] {
        // The frames drawn while the window is a pixel taller are not compared
        // (what fills the window changes its size in them).
        if (window->size() != size || window->contentItem()->size().toSize() != size)
            return;
        QHash<QQuickItem*, ItemState> now = sceneState(window);
        skipped += changedBetween(last, now);
        last = std::move(now);
    };
    // Read as each frame is handed over for drawing, so what is read is what is drawn.
    const QMetaObject::Connection frames =
        connect(window, &QQuickWindow::beforeSynchronizing, this, recordFrame, Qt::DirectConnection);
    const auto stopRecording = qScopeGuard([&] { disconnect(frames); });
    // What the user sees, twice a frame apart, then once the whole window was
    // drawn afresh (twice where it differs): what changes from one frame to
    // the next is an animation, not a leftover.
    if (!waitForFrames(2))
        return {QStringLiteral("%1: the main window drew no frame").arg(step)};
    const QImage before = onScreen();
    waitForFrames(1);
    const QImage again = onScreen();
    // A change of the window's size has every pixel drawn again.
    window->resize(size.width(), size.height() + 1);
    waitFor([&] { return qRound(window->contentItem()->height()) == size.height() + 1; }, 5000);
    waitForFrames(1);
    window->resize(size);
    if (!waitFor([&] { return window->contentItem()->size().toSize() == size; }, 5000) || !waitForFrames(2))
        return {QStringLiteral("%1: the window was not drawn afresh").arg(step)};
    const QImage fresh = onScreen();
    if (before.size() != fresh.size() || again.size() != fresh.size())
        return {QStringLiteral("%1: the window changed size while it was compared").arg(step)};
    // Where the fresh picture differs from the steady one shown before. Only
    // there can paint be left over, and only then is a second fresh picture
    // needed to tell an animation.
    QImage mask(fresh.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    bool anyDiffer = false;
    for (int y = 0; y < fresh.height(); ++y) {
        const QRgb* f = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const QRgb* a = reinterpret_cast<const QRgb*>(again.constScanLine(y));
        uchar* m = mask.scanLine(y);
        for (int x = 0; x < fresh.width(); ++x) {
            if ((b[x] & 0xffffff) == (a[x] & 0xffffff) && differs(b[x], f[x])) {
                m[x] = 1;
                anyDiffer = true;
            }
        }
    }
    if (!anyDiffer)
        return {};
    waitForFrames(1);
    const QImage freshAgain = onScreen();
    if (freshAgain.size() != fresh.size())
        return {QStringLiteral("%1: the window changed size while it was compared").arg(step)};
    // Not compared: what changed in the scene meanwhile, other windows of the
    // program over this one, and the blinking cursor of the box being typed in.
    recordFrame();
    const qreal ratio = window->effectiveDevicePixelRatio();

    for (QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other != window && other->isVisible())
            skipped += QRect(other->frameGeometry().topLeft() - window->position(), other->frameGeometry().size());
    }
    if (QQuickItem* focus = window->activeFocusItem()) {
        const QVariant cursor = focus->property("cursorRectangle");
        if (cursor.isValid())
            skipped += focus->mapRectToScene(cursor.toRectF().adjusted(-2, -2, 2, 2)).toAlignedRect();
    }
    for (int y = 0; y < fresh.height(); ++y) {
        const QRgb* f = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        const QRgb* g = reinterpret_cast<const QRgb*>(freshAgain.constScanLine(y));
        uchar* m = mask.scanLine(y);
        for (int x = 0; x < fresh.width(); ++x) {
            if (m[x] && (f[x] & 0xffffff) != (g[x] & 0xffffff))
                m[x] = 0;
        }
    }
    {
        QPainter painter(&mask);
        for (const QRect& r : skipped)
            painter.fillRect(QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio), Qt::black);
    }
    QStringList faults;
    for (const Region& region : regionsOf(mask)) {
        const QRectF scene(QPointF(region.bounds.topLeft()) / ratio, QSizeF(region.bounds.size()) / ratio);
        faults << QStringLiteral("%1: paint left over at %2x%3 at %4,%5 (%6 pixels differ once the window is drawn afresh), over %7")
                      .arg(step)
                      .arg(qCeil(scene.width()))
                      .arg(qCeil(scene.height()))
                      .arg(qFloor(scene.x()))
                      .arg(qFloor(scene.y()))
                      .arg(region.pixels)
                      .arg(LayoutCheck::describe(itemAt(window, scene.center())));
    }
    if (!faults.isEmpty()) {
        before.save(screenshotDir() + "/" + step + "-leftover-shown.png");
        fresh.save(screenshotDir() + "/" + step + "-leftover-fresh.png");
    }
    return faults;
}

bool AppHarness::checkScreen(const QString& step, const QList<int>& widths)
{
    const QStringList faults = layoutFaults(step, widths);
    for (const QString& fault : faults)
        qWarning().noquote() << "layout:" << fault;
    return faults.isEmpty();
}

QStringList AppHarness::closeWithButton()
{
    clearConsole();
    if (!click(QStringLiteral("closeButton")))
        return {QStringLiteral("the close button could not be clicked")};
    waitFor([this] { return !m_window || !m_window->isVisible(); }, 5000);
    // The real program leaves its event loop here and the QML engine goes with it.
    AppStartup::closeWindows();
    delete m_engine;
    m_engine = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return consoleLines();
}

void AppHarness::recordMessage(const QString& kind, const QString& text, const QString& detail)
{
    m_messages << qMakePair(kind, text);
    m_details << detail;
    emit messageShown(kind, text);
}

bool AppHarness::isConsentPage(const QUrl& url) const
{
    if (url.host() != QLatin1String("127.0.0.1"))
        return false;
    const int port = url.port();
    return (port == m_fake->port(FakeCloud::GoogleOAuth) && url.path() == QLatin1String("/o/oauth2/auth"))
           || (port == m_fake->port(FakeCloud::MicrosoftLogin)
               && url.path() == QLatin1String("/consumers/oauth2/v2.0/authorize"));
}

void AppHarness::openUrl(const QUrl& url)
{
    m_opened << url;
    if (!m_followConsent || !isConsentPage(url))
        return;
    // The user's browser: the consent page redirects to the relay page, which hands
    // the result to the program over its local connection.
    QNetworkReply* reply = m_network->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        ++m_consentsFollowed;
        reply->deleteLater();
    });
}
