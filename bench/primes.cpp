// Times the prime iterator and prints primes per second: from 2 up to 10^9 (table and
// wheel sieve, then the big sieve past 2^30), in a window above 10^12 (big sieve with
// its sieving primes grown), and in a window above 10^15, where every sieve survivor
// is also confirmed by a Miller-Rabin test. The counts are checked against known values.
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "foundation/PrimeIterator.h"

namespace {

struct Run {
    uint64_t count;
    uint64_t last;
    double seconds;
};

// Counts the primes from the iterator's position up to end.
Run CountUpTo(PrimeIterator& it, uint64_t end) {
    const auto start = std::chrono::steady_clock::now();
    Run run{0, 0, 0};
    for (uint64_t p = it.Next(); p <= end; p = it.Next()) {
        ++run.count;
        run.last = p;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

void Report(const char* what, const Run& run, uint64_t expectedCount) {
    std::printf("%-34s %11" PRIu64 " primes in %7.3f s: %6.1f million primes/s%s\n", what, run.count,
                run.seconds, run.count / run.seconds / 1e6,
                expectedCount == 0 || run.count == expectedCount ? "" : "  (WRONG COUNT)");
}

}  // namespace

int main() {
    PrimeIterator it;

    it.Restart();
    Report("2 .. 10^9", CountUpTo(it, 1000000000), 50847534);  // pi(10^9)

    it.Restart();
    it.SkipTo(1000000000000);
    Report("10^12 .. 10^12 + 10^9", CountUpTo(it, 1000000000000 + 1000000000), 0);

    it.Restart();
    it.SkipTo(1000000000000000);
    Report("10^15 .. 10^15 + 10^8", CountUpTo(it, 1000000000000000 + 100000000), 0);
    return 0;
}
