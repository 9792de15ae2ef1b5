#pragma once

#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <functional>

// "Exactly one completion, then nothing more": waits for the first completion,
// then for a quiet period in which a second, wrong one would show. The quiet
// period is well past every worker pause of testtiming, so a second
// completion scheduled by a pause or by a late reply on loopback comes within it.
namespace completion {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kTimeout = 60000ms;
constexpr std::chrono::milliseconds kQuiet = 100ms;

// count: the completions so far (several spies may count together); true
// when exactly `expected` came.
inline bool exactly(const std::function<int()>& count, int expected, std::chrono::milliseconds timeout = kTimeout,
                    std::chrono::milliseconds quiet = kQuiet)
{
    if (!QTest::qWaitFor([&] { return count() >= expected; }, int(timeout.count())))
        return false;
    // Returns early when one more comes.
    static_cast<void>(QTest::qWaitFor([&] { return count() > expected; }, int(quiet.count())));
    return count() == expected;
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
