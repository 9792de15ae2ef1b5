#include "LiveWork.h"

#ifdef ROSTELLA_TEST_HOOKS

#include <atomic>

namespace {
std::atomic<int> g_live{0};
} // namespace

void LiveWork::add(int delta)
{
    g_live.fetch_add(delta, std::memory_order_acq_rel);
}

int LiveWork::count()
{
    return g_live.load(std::memory_order_acquire);
}

#endif
