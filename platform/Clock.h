// Monotonic millisecond time and sleeping, behind an interface so tests can run
// time-dependent code (throttles, time-outs, periodic saves) without waiting.
#pragma once
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale (CLOCK_MONOTONIC); only differences mean anything.
    virtual uint64_t NowMs() const = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// The clock the program's code reads. Tests install their own; nullptr restores the real one.
Clock& CurrentClock();
void SetCurrentClock(Clock* clock);

// Shorthands through CurrentClock().
uint64_t NowMs();
void SleepMs(uint32_t ms);

// Wall-clock seconds since 1970, for texts that carry a date.
int64_t WallSeconds();

}  // namespace platform
