// The running image sum: the portable totals, the wide lanes folded before they overflow.
#include "prplib/FftImageSum.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<bool> forcedPortable{false};

bool HasWide() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512ifma") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}

uint64_t Reduce(__int128 total, uint64_t prime) {
    __int128 r = total % static_cast<__int128>(prime);
    if (r < 0) r += prime;
    return static_cast<uint64_t>(r);
}

uint64_t AddMod(uint64_t a, uint64_t b, uint64_t prime) { return a >= prime - b ? a - (prime - b) : a + b; }

int64_t Whole(int64_t v) { return v; }
// A garbage double (beyond the range or not a number, from a product whose image is not
// used) must not reach the conversion.
int64_t Whole(double v) { return std::fabs(v) < 0x1p62 ? static_cast<int64_t>(v) : 0; }

// Terms of values below 2^52 and factors below 2^54 that a signed 128-bit total holds.
constexpr uint32_t kTermsPerTotal = 1u << 15;

}  // namespace

bool FftImageSum::Wide() { return HasWide() && !forcedPortable.load(std::memory_order_relaxed); }

void FftImageSum::ForcePortable(bool portable) { forcedPortable.store(portable, std::memory_order_relaxed); }

void FftImageSum::Add(const int64_t* values, const uint64_t* factors, uint32_t count) {
    Take(values, factors, count);
}

void FftImageSum::Add(const double* values, const uint64_t* factors, uint32_t count) {
    Take(values, factors, count);
}

template <class Number>
void FftImageSum::Take(const Number* values, const uint64_t* factors, uint32_t count) {
    if (Wide()) {
        inLanes_ = true;
        while (count) {
            if (steps_ == kFftImageSumSteps) Fold();
            const uint32_t room = (kFftImageSumSteps - steps_) * 8, now = count < room ? count : room;
            FftImageSumAvx512(lanes_, values, factors, now);
            steps_ += (now + 7) / 8;
            values += now;
            factors += now;
            count -= now;
        }
        return;
    }
    for (uint32_t done = 0; done < count;) {
        const uint32_t end = count - done > kTermsPerTotal ? done + kTermsPerTotal : count;
        __int128 even = 0, odd = 0;  // two totals, so that neither waits on the other
        uint32_t j = done;
        for (; j + 1 < end; j += 2) {
            even += static_cast<__int128>(Whole(values[j])) * static_cast<int64_t>(factors[j]);
            odd += static_cast<__int128>(Whole(values[j + 1])) * static_cast<int64_t>(factors[j + 1]);
        }
        if (j < end) even += static_cast<__int128>(Whole(values[j])) * static_cast<int64_t>(factors[j]);
        folded_ = AddMod(folded_, AddMod(Reduce(even, prime_), Reduce(odd, prime_), prime_), prime_);
        done = end;
    }
}

void FftImageSum::Fold() {
    // Per lane: low + 2^52 (high + bit52 + 2 bit53 - negative), each total below 2^63.
    __int128 total = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
        const __int128 up = static_cast<__int128>(lanes_.high[lane]) + lanes_.bit52[lane] +
                            2 * static_cast<__int128>(lanes_.bit53[lane]) - lanes_.negative[lane];
        total += up * (__int128{1} << 52) + lanes_.low[lane];
    }
    folded_ = AddMod(folded_, Reduce(total, prime_), prime_);
    lanes_ = {};
    steps_ = 0;
}

uint64_t FftImageSum::Value() {
    if (inLanes_ && steps_) Fold();
    return folded_;
}
