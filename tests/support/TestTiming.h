#pragma once

#include "WorkerTiming.h"

#include <chrono>

// Worker timing for tests: pauses of a few milliseconds, so a test waits on
// signals instead of the clock; transfer time-outs stay long enough for a
// loaded machine. A test of a time-out sets its own short one.
namespace testtiming {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPause = 5ms;
constexpr std::chrono::milliseconds kTransfer = 10000ms;

// How many times slower the sanitizer builds (scripts/sanitize) run: a test
// that counts on the pace of the engine's requests scales its times by it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 5;
#else
constexpr int kSlowdown = 1;
#endif

// The short time-out of a test that waits one out (the service does not
// answer): long enough for the request to reach the fake service first.
constexpr std::chrono::milliseconds kWaitedOut = 300ms * kSlowdown;

// A second the service names lasts 20 ms; pauses start at 5 ms.
inline RetryTiming retry()
{
    RetryTiming t;
    t.backoffBase = kPause;
    t.backoffCap = 200ms;
    t.retryAfterUnit = 20ms;
    t.longestWait = 10000ms;
    t.budget = 20000ms;
    t.attempts = 8;
    return t;
}

inline BatchImportTiming batchImport()
{
    BatchImportTiming t;
    t.transferTimeout = kTransfer;
    t.pauseAfterReply = kPause;
    t.rePassDelay = 2 * kPause;
    t.retry = retry();
    return t;
}

inline WriteTiming writes() { return WriteTiming{kTransfer, retry()}; }

inline SyncTiming sync() { return SyncTiming{kTransfer, kPause, retry()}; }

inline PhotoTiming photos() { return PhotoTiming{kTransfer, kTransfer, retry()}; }

inline EngineTiming engine() { return EngineTiming{writes(), batchImport(), sync(), photos()}; }

} // namespace testtiming
