/*
 * Holds work back until the watched window has drawn. The first swapped frame or the fallback
 * timer, whichever comes first, leads to markShown, which sets the flag and emits the signal that
 * releases the waiting work. Frame signals may arrive on the render thread, so their handlers only
 * flip an atomic flag and queue the rest to this object's thread.
 */
#include "FirstFrame.h"

#include <QQuickWindow>
#include <QTimer>

#include <memory>

FirstFrame::FirstFrame(int fallbackMs, QObject* parent) : QObject(parent), m_fallback(new QTimer(this))
{
    m_fallback->setSingleShot(true);
    connect(m_fallback, &QTimer::timeout, this, &FirstFrame::markShown);
    m_fallback->start(fallbackMs);
}

void FirstFrame::watch(QQuickWindow* window)
{
    if (!window || m_window || m_shown)
        return;
    m_window = window;
    // The frame may be swapped on the render thread: `shown` is set on this one.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            // exchange returns the old value, so only the first swap queues a call, however many
            // frames follow before it runs.
            if (!m_swapped.exchange(true))
                QMetaObject::invokeMethod(this, &FirstFrame::markShown, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void FirstFrame::whenShown(std::function<void()> work)
{
    if (m_shown) {
        // Queued even though the frame is shown, so the work never runs inside the caller's own
        // call.
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
        return;
    }
    // Shared because the lambda needs the connection, which exists only once connect has returned.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &FirstFrame::shownChanged, this, [connection, work = std::move(work)] {
        QObject::disconnect(*connection);
        work();
    });
}

void FirstFrame::afterNextFrame(std::function<void()> work)
{
    if (!m_window) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
        return;
    }
    // As for the first frame: swapped on the render thread, run on this one,
    // where the connection is also undone.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Further frames can be swapped before the queued call disconnects; this flag keeps the work
    // from being queued twice.
    auto swapped = std::make_shared<std::atomic_bool>(false);
    *connection = connect(
        m_window, &QQuickWindow::frameSwapped, this,
        [this, connection, swapped, work = std::move(work)] {
            if (swapped->exchange(true))
                return;
            QMetaObject::invokeMethod(
                this,
                [connection, work] {
                    QObject::disconnect(*connection);
                    work();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // Requests a frame, since an idle scene may not draw another by itself.
    m_window->update();
}

void FirstFrame::markShown()
{
    // The timer and the queued frame call can both get here; the second does nothing.
    if (m_shown)
        return;
    // Set before the signal, so work registered by a slot takes the queued path in whenShown.
    m_shown = true;
    m_fallback->stop();
    if (m_window)
        disconnect(m_window, &QQuickWindow::frameSwapped, this, nullptr);
    emit shownChanged();
}
