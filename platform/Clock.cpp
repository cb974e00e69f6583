// The system clock: CLOCK_MONOTONIC for elapsed time, nanosleep for waits.
#include "platform/Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace platform {
namespace {

// Sends time reads and sleeps through one atomic pointer: null selects the real clock, built on
// first use, anything else the installed object.
class SystemClock final : public Clock {
public:
    uint64_t NowMs() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345.
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }
    void SleepMs(uint32_t ms) override {
        timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // An interrupted nanosleep leaves the unslept rest in req, so a signal doesn't shorten the
        // wait.
        while (nanosleep(&req, &req) != 0 && errno == EINTR) {
        }
    }
};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& CurrentClock() {
    Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

// Ownership stays with the caller: the object must outlive its installation.
void SetCurrentClock(Clock* clock) { installed.store(clock, std::memory_order_release); }

uint64_t NowMs() { return CurrentClock().NowMs(); }
void SleepMs(uint32_t ms) { CurrentClock().SleepMs(ms); }

int64_t WallSeconds() { return static_cast<int64_t>(time(nullptr)); }

}  // namespace platform
