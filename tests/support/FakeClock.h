// A platform::Clock whose time the test sets; sleeping advances it at once, so code that waits
// runs without waiting.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(uint64_t startMs = 0) : now_(startMs) {}
    // Restores the system clock when this one is still the program's clock.
    ~FakeClock() override {
        if (&platform::CurrentClock() == this) platform::SetCurrentClock(nullptr);
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Makes this the clock the program's code reads.
    void Install() { platform::SetCurrentClock(this); }

    void Set(uint64_t ms) { now_.store(ms); }
    void Advance(uint64_t ms) { now_.fetch_add(ms); }

    uint64_t NowMs() const override { return now_.load(); }
    void SleepMs(uint32_t ms) override {
        sleeps_.fetch_add(1);
        slept_.fetch_add(ms);
        now_.fetch_add(ms);
    }

    // How often and how long the code under test slept.
    uint64_t SleepCount() const { return sleeps_.load(); }
    uint64_t TotalSleptMs() const { return slept_.load(); }

private:
    std::atomic<uint64_t> now_;
    std::atomic<uint64_t> sleeps_{0};
    std::atomic<uint64_t> slept_{0};
};
