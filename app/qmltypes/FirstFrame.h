#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

class QQuickWindow;
class QTimer;

// Whether the main window's first frame is on screen. What that frame does not
// show (network calls, the page check of the database, counts) waits for it, so
// the window appears without paying for them. Without a frame (no window watched,
// or one never exposed) it counts as shown `fallbackMs` after it was made, so
// nothing waits for ever.
class FirstFrame : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit FirstFrame(int fallbackMs = 3000, QObject* parent = nullptr);

    bool shown() const { return m_shown; }

    // Watches `window`'s frames; the first one swapped sets `shown`. Once only.
    Q_INVOKABLE void watch(QQuickWindow* window);

    // Runs `work` on this object's thread once the first frame is shown (at
    // once, queued, when it already is).
    void whenShown(std::function<void()> work);

    // Runs `work` on this object's thread once the watched window has drawn
    // its next frame (at once, queued, when no window is watched).
    void afterNextFrame(std::function<void()> work);

signals:
    void shownChanged();

private:
    void markShown();

    bool m_shown = false;
    std::atomic_bool m_swapped{false};
    QPointer<QQuickWindow> m_window;
    QTimer* m_fallback;
};
