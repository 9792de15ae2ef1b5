#pragma once

#include "LiveWork.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <functional>

// "Exactly one completion, then nothing more": waits for the first
// completion, then until the engine holds no work under way (no request in
// flight or waiting to go again, no worker run, pause or pass left), with
// what that work posted delivered. Only then is the count taken: any second
// completion, however late its cause, has come by then.
namespace completion {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kTimeout = 60000ms;

// True once no engine work is under way and nothing it posted is waiting.
inline bool engineSettles(std::chrono::milliseconds timeout = kTimeout)
{
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (!waitUntil([] { return LiveWork::count() == 0; },
                       std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
        // A worker thread's last report may still be posted; delivered, it
        // may start more work.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (LiveWork::count() == 0)
            return true;
    }
}

// count: the completions so far (several spies may count together); true
// when exactly `expected` came.
inline bool exactly(const std::function<int()>& count, int expected, std::chrono::milliseconds timeout = kTimeout)
{
    return waitUntil([&] { return count() >= expected; }, timeout) && engineSettles(timeout)
           && count() == expected;
}

inline bool exactly(QSignalSpy& spy, int expected, std::chrono::milliseconds timeout = kTimeout)
{
    return exactly([&spy] { return spy.count(); }, expected, timeout);
}

inline bool exactlyOne(const std::function<int()>& count, std::chrono::milliseconds timeout = kTimeout)
{
    return exactly(count, 1, timeout);
}

inline bool exactlyOne(QSignalSpy& spy, std::chrono::milliseconds timeout = kTimeout)
{
    return exactly(spy, 1, timeout);
}

} // namespace completion
