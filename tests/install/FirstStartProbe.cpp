// A Qt generic plug-in that watches an installed, unchanged program from inside:
// the test loads it with QT_QPA_GENERIC_PLUGINS, so nothing of it is built into
// what ships. It waits until the main window shows the first-start dialog, names
// it on stderr, closes the dialog and then the main window, as its close button
// does. If the dialog has not come within ROSTELLA_PROBE_TIMEOUT_MS (default
// 60000) it says so and ends the program with exit code 3.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

#include <cstdio>

namespace {

const char* const kDialog = "addAccountDialog";
const char* const kTitle = "addAccountTitle";

// Items and plain objects of a window, popups included (their QObject parent is
// the item they were opened on, their visual parent the overlay).
QObject* findNamed(QQuickWindow* window, const QString& name)
{
    QList<QObject*> pending{window, window->contentItem()};
    QSet<QObject*> seen;
    while (!pending.isEmpty()) {
        QObject* object = pending.takeFirst();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (object->objectName() == name)
            return object;
        pending += object->children();
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems())
                pending << child;
        }
    }
    return nullptr;
}

class FirstStartProbe : public QObject
{
public:
    FirstStartProbe()
    {
        bool ok = false;
        const int timeout = qEnvironmentVariableIntValue("ROSTELLA_PROBE_TIMEOUT_MS", &ok);
        m_timeoutMs = ok && timeout > 0 ? timeout : 60000;
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start(50);
    }

private:
    void step()
    {
        if (m_clock.elapsed() > m_timeoutMs) {
            m_timer.stop();
            std::fprintf(stderr, "probe: %s after %d ms\n",
                         m_shown ? "the first-start dialog did not close" : "no first-start dialog", m_timeoutMs);
            QCoreApplication::exit(3);
            return;
        }
        if (!m_shown) {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(window);
                if (!quick || !quick->isVisible())
                    continue;
                QObject* dialog = findNamed(quick, QString::fromLatin1(kDialog));
                if (!dialog || !dialog->property("opened").toBool())
                    continue;
                QObject* title = findNamed(quick, QString::fromLatin1(kTitle));
                std::fprintf(stderr, "probe: first-start dialog shown: %s\n",
                             title ? qPrintable(title->property("text").toString()) : "(no title)");
                m_shown = true;
                m_dialog = dialog;
                m_window = quick;
                QMetaObject::invokeMethod(dialog, "close");
                return;
            }
            return;
        }
        // Closed: hidden, or already gone (the program destroys it once closed).
        if (m_dialog && m_dialog->property("visible").toBool())
            return;
        m_timer.stop();
        std::fprintf(stderr, "probe: first-start dialog closed; closing the main window\n");
        if (m_window)
            m_window->close();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_timeoutMs = 60000;
    bool m_shown = false;
    QPointer<QObject> m_dialog;
    QPointer<QQuickWindow> m_window;
};

} // namespace

class FirstStartProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firststart_probe.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("rostellafirststart"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new FirstStartProbe();
    }
};

#include "FirstStartProbe.moc"
