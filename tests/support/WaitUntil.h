#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

// Runs the event loop until `done` holds or `timeout` has passed; true when it
// holds. Unlike QTest::qWaitFor, which sleeps 10 ms between its checks while
// no event is handled (holding back the answers and frames it waits for), it
// handles events as they come and checks after each batch; `tick` wakes it for
// a change made without an event of this thread (another thread's count).
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds tick = std::chrono::milliseconds(1))
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeout);
    QTimer wake;
    wake.start(tick);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    }
    return done();
}
