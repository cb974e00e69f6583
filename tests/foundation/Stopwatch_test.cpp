// Stopwatch readings on a counter the test sets, and on the real monotonic counter.
#include "foundation/Stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/FakePerfCounter.h"

TEST(Stopwatch, ReadsFromTheStartAndRestartsOnReset) {
    FakePerfCounter counter(1000, 1000);
    counter.Install();

    Stopwatch never;
    EXPECT_DOUBLE_EQ(never.Seconds(), 0.0);

    Stopwatch sw;
    sw.Start(true);
    counter.Set(1500);
    EXPECT_DOUBLE_EQ(sw.Seconds(), 0.5);
    counter.Set(2500);
    EXPECT_DOUBLE_EQ(sw.Seconds(), 1.5);  // still running, same start

    counter.Set(3000);
    sw.Start(true);
    counter.Set(3100);
    EXPECT_DOUBLE_EQ(sw.Seconds(), 0.1);

    sw.Reset();
    counter.Set(9000);
    EXPECT_DOUBLE_EQ(sw.Seconds(), 0.0);
}

TEST(Stopwatch, TicksAtTheCountersOwnRate) {
    FakePerfCounter counter(1000000000, 5);
    counter.Install();
    Stopwatch sw;
    sw.Start(true);
    counter.Advance(1234500000);
    EXPECT_DOUBLE_EQ(sw.Seconds(), 1.2345);
}

// A sleeping thread uses no processor time, so this fails for a stopwatch on CPU time; the
// reading must also lie inside the interval that the standard steady clock saw.
TEST(Stopwatch, RealCounterMeasuresWallTime) {
    Stopwatch sw;
    const auto before = std::chrono::steady_clock::now();
    sw.Start(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double seconds = sw.Seconds();
    const auto after = std::chrono::steady_clock::now();
    const double outer = std::chrono::duration<double>(after - before).count();
    EXPECT_GE(seconds, 0.045);
    EXPECT_LE(seconds, outer + 1e-6);
}
