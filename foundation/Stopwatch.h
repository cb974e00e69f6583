// Stopwatch: elapsed wall-clock seconds for the script's timers, read from the monotonic
// tick counter (platform::CurrentPerfCounter), so it counts real time, not processor time.
#pragma once
#include <cstdint>

class Stopwatch {
public:
    Stopwatch() = default;

    // Takes the start reading, after a Reset when reset is true; the stopwatch then runs.
    void Start(bool reset);
    // Back to the never-started state.
    void Reset();
    // Seconds from the start to now while running (it keeps running), or to the last
    // reading; 0 for a stopwatch that was never started.
    double Seconds();

private:
    bool running = false;
    uint64_t counterStart = 0;
    uint64_t counterStop = 0;
    double frequency = 0;  // ticks per second of the counter the start was read from
};
