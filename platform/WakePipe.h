// A self-pipe: one thread waits on it, any thread or a signal handler wakes it; and the catch
// of the stop signals (SIGINT, SIGTERM), whose handler may only set a flag and wake a pipe.
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // Ends a Wait now or makes the next one return at once; safe in a signal handler.
    void Wake() const;
    // Until woken or maxMs have passed, then takes every pending wake. Without a pipe (the
    // process was out of descriptors) it sleeps min(maxMs, fallbackMs) instead of spinning.
    void Wait(uint32_t maxMs, uint32_t fallbackMs);

private:
    friend void CatchStopSignals(std::atomic<bool>& flag, const WakePipe& pipe);
    friend void ReleaseStopSignals(const WakePipe& pipe);
    int read_ = -1, write_ = -1;
};

// From now on SIGINT and SIGTERM set flag and wake pipe. One pair of the process at a time:
// a later call replaces the earlier one.
void CatchStopSignals(std::atomic<bool>& flag, const WakePipe& pipe);
// The signals no longer reach pipe (nor its flag) when pipe is the one they reach.
void ReleaseStopSignals(const WakePipe& pipe);

}  // namespace platform
