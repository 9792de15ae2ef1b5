#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

// Runs the event loop until `done` holds or `timeout` has passed; true when it
// holds. Unlike QTest::qWaitFor, which sleeps 10 ms between its checks while
// no event is handled, it handles events as they come and checks after each;
// a 1 ms timer wakes it for a change another thread makes without posting.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeout);
    QTimer wake;
    wake.start(1);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    }
    return done();
}
