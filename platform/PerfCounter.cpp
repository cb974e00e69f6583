// The system tick counter: CLOCK_MONOTONIC read in nanoseconds, never CPU time.
#include "platform/PerfCounter.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

class MonotonicCounter final : public PerfCounter {
public:
    uint64_t Ticks() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give
        // 2000000005.
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    }
    uint64_t TicksPerSecond() const override { return 1000000000u; }
};

MonotonicCounter& monotonicCounter() {
    static MonotonicCounter counter;
    return counter;
}

std::atomic<PerfCounter*> installed{nullptr};

}  // namespace

PerfCounter& CurrentPerfCounter() {
    // Pairs with the release store in SetCurrentPerfCounter: a thread that sees an installed
    // counter also sees it fully constructed.
    PerfCounter* c = installed.load(std::memory_order_acquire);
    return c ? *c : monotonicCounter();
}

// Just the pointer is kept, so the counter must outlive its installation.
void SetCurrentPerfCounter(PerfCounter* counter) { installed.store(counter, std::memory_order_release); }

}  // namespace platform
