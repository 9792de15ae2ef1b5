#include "AppHarness.h"

#include "AppStartup.h"
#include "FakeCloud.h"
#include "FluentUI.h"
#include "LayoutCheck.h"
#include "ServiceConfig.h"
#include "TestEnv.h"
#include "WCloudServer.h"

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
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

AppHarness* g_harness = nullptr;
QtMessageHandler g_previousHandler = nullptr;
QMutex g_consoleMutex;

const char* const kSchemes[] = {"http", "https", "file", "mailto", "tel"};

bool effectivelyVisible(QObject* object)
{
    if (auto* item = qobject_cast<QQuickItem*>(object))
        return item->isVisible();
    const QVariant visible = object->property("visible");
    return !visible.isValid() || visible.toBool();
}

// Everything below object: its QObject children and, for items, their visual children;
// a pop-up's content item too.
void collect(QObject* object, const QString& name, QList<QObject*>& out, QSet<QObject*>& seen)
{
    if (!object || seen.contains(object))
        return;
    seen.insert(object);
    if (object->objectName() == name)
        out << object;
    for (QObject* child : object->children())
        collect(child, name, out, seen);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems())
            collect(child, name, out, seen);
    }
    const QVariant content = object->property("contentItem");
    if (content.isValid()) {
        if (auto* item = content.value<QQuickItem*>())
            collect(item, name, out, seen);
    }
}

QList<QObject*> searchUnder(const QList<QObject*>& roots, const QString& name)
{
    QList<QObject*> found;
    QSet<QObject*> seen;
    for (QObject* root : roots)
        collect(root, name, found, seen);
    // Visible matches first, in the order found.
    QList<QObject*> visible;
    QList<QObject*> hidden;
    for (QObject* o : found)
        (effectivelyVisible(o) ? visible : hidden) << o;
    return visible + hidden;
}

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
        const QList<QObject*> matches = searchUnder(roots, part);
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
    return searchUnder(topLevelRoots(), name);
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
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return condition();
        QTest::qWait(10);
    }
    return true;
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

QString AppHarness::messageDetail(const QString& kind, const QString& text) const
{
    const int at = m_messages.lastIndexOf(qMakePair(kind, text));
    return at >= 0 && at < m_details.size() ? m_details.at(at) : QString();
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
        ok = screenshot(QStringLiteral("%1-%2").arg(flow).arg(width)) && ok;
    }
    m_window->resize(original);
    ok = waitFor([&] { return m_window->contentItem()->size().toSize() == original; }, 5000) && ok;
    return waitForFrames(2) && ok;
}

QStringList AppHarness::layoutFaults(const QString& step, const QList<int>& widths)
{
    if (!m_window)
        return {QStringLiteral("%1: no main window").arg(step)};
    QStringList faults;
    const QSize original = m_window->size();
    bool othersChecked = false;
    for (int width : widths) {
        m_window->resize(width, original.height());
        if (!waitFor([&] { return qRound(m_window->contentItem()->width()) == width; }, 5000) || !waitForFrames(2)) {
            faults << QStringLiteral("%1 at %2 px: the window did not take that width").arg(step).arg(width);
            continue;
        }
        for (const QString& fault : LayoutCheck::faults(m_window))
            faults << QStringLiteral("%1 at %2 px: %3").arg(step).arg(width).arg(fault);
        screenshot(QStringLiteral("%1-%2").arg(step).arg(width));
        if (othersChecked)
            continue;
        // Windows of their own (About, say) keep their size whatever the main window's.
        othersChecked = true;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* other = qobject_cast<QQuickWindow*>(w);
            if (!other || other == m_window || !other->isVisible())
                continue;
            const QStringList found = LayoutCheck::faults(other);
            for (const QString& fault : found)
                faults << QStringLiteral("%1: %2").arg(step, fault);
            if (!found.isEmpty())
                screenshot(QStringLiteral("%1-%2").arg(step, other->objectName()), other);
        }
    }
    m_window->resize(original);
    waitFor([&] { return m_window->contentItem()->size().toSize() == original; }, 5000);
    waitForFrames(2);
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
