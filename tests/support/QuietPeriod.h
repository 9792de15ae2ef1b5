#pragma once

#include "WaitUntil.h"

#include <chrono>
#include <functional>

// "Exactly this many, then nothing more" for counts outside the engine (the
// update library's requests): waits for them, then for a quiet period in
// which a wrong one more would show. Engine work has a surer end to wait
// for: see Completion.h.
namespace quiet {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kTimeout = 60000ms;
constexpr std::chrono::milliseconds kQuiet = 100ms;

inline bool exactly(const std::function<int()>& count, int expected, std::chrono::milliseconds timeout = kTimeout,
                    std::chrono::milliseconds quiet = kQuiet)
{
    if (!waitUntil([&] { return count() >= expected; }, timeout))
        return false;
    // Returns early when one more comes.
    static_cast<void>(waitUntil([&] { return count() > expected; }, quiet));
    return count() == expected;
}

} // namespace quiet
