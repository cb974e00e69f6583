// Stopwatch readings over the injectable monotonic tick counter.
#include "foundation/Stopwatch.h"

#include "platform/PerfCounter.h"

void Stopwatch::Start(bool reset) {
    if (reset) Reset();
    const platform::PerfCounter& counter = platform::CurrentPerfCounter();
    frequency = static_cast<double>(counter.TicksPerSecond());
    counterStart = counter.Ticks();
    counterStop = counterStart;
    running = true;
}

void Stopwatch::Reset() {
    running = false;
    counterStart = 0;
    counterStop = 0;
    frequency = 0;
}

double Stopwatch::Seconds() {
    if (running) counterStop = platform::CurrentPerfCounter().Ticks();
    if (frequency <= 0) return 0.0;
    // Signed, so a counter set backwards by a test reads as negative rather than as 2^64.
    const int64_t ticks = static_cast<int64_t>(counterStop - counterStart);
    return static_cast<double>(ticks) / frequency;
}
