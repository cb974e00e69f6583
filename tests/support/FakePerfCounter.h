// A platform::PerfCounter whose ticks and rate the test sets, for stopwatch and script-timer
// tests that must not depend on real time.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/PerfCounter.h"

class FakePerfCounter final : public platform::PerfCounter {
public:
    explicit FakePerfCounter(uint64_t ticksPerSecond = 1000, uint64_t startTicks = 0)
        : rate_(ticksPerSecond), ticks_(startTicks) {}
    // Restores the real counter when this one is still installed.
    ~FakePerfCounter() override {
        if (&platform::CurrentPerfCounter() == this) platform::SetCurrentPerfCounter(nullptr);
    }
    FakePerfCounter(const FakePerfCounter&) = delete;
    FakePerfCounter& operator=(const FakePerfCounter&) = delete;

    void Install() { platform::SetCurrentPerfCounter(this); }
    void Set(uint64_t ticks) { ticks_.store(ticks); }
    void Advance(uint64_t ticks) { ticks_.fetch_add(ticks); }

    uint64_t Ticks() const override { return ticks_.load(); }
    uint64_t TicksPerSecond() const override { return rate_; }

private:
    const uint64_t rate_;
    std::atomic<uint64_t> ticks_;
};
