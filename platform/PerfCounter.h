// A high-resolution monotonic tick counter for measuring short elapsed times (the script's
// timers print them to 1/10000 s), behind an interface so tests can set the ticks.
#pragma once
#include <cstdint>

namespace platform {

class PerfCounter {
public:
    virtual ~PerfCounter() = default;
    // Ticks on a monotonic scale; only differences mean anything.
    virtual uint64_t Ticks() const = 0;
    // Ticks per second; never 0.
    virtual uint64_t TicksPerSecond() const = 0;
};

// The counter the program reads: CLOCK_MONOTONIC in nanoseconds unless a test installed its
// own; nullptr restores the real one.
PerfCounter& CurrentPerfCounter();
void SetCurrentPerfCounter(PerfCounter* counter);

}  // namespace platform
