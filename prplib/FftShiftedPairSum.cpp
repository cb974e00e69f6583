// The two shifted image sums: the portable totals, the wide lanes folded before they overflow.
#include "prplib/FftShiftedPairSum.h"

#include <cstring>

#include "prplib/FftImageSum.h"

namespace {

constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52

uint64_t Reduce(__int128 total, uint64_t prime) {
    __int128 r = total % static_cast<__int128>(prime);
    if (r < 0) r += prime;
    return static_cast<uint64_t>(r);
}

uint64_t AddMod(uint64_t a, uint64_t b, uint64_t prime) { return a >= prime - b ? a - (prime - b) : a + b; }

// The whole number a shifted double holds (garbage, from a product whose image is not used,
// gives some number, never undefined behaviour).
int64_t Whole(double shifted) {
    uint64_t bits, shiftBits;
    std::memcpy(&bits, &shifted, sizeof bits);
    std::memcpy(&shiftBits, &kShift, sizeof shiftBits);
    return static_cast<int64_t>(bits - shiftBits);
}

// Terms of values below 2^51 and factors below 2^53 that a signed 128-bit total holds.
constexpr uint32_t kTermsPerTotal = 1u << 15;

}  // namespace

void FftShiftedPairSum::Add(const double* first, const double* second, const uint64_t* firstFactors,
                            const uint64_t* secondFactors, uint32_t count) {
    if (FftImageSum::Wide()) {
        while (count) {
            if (steps_ == kFftShiftedPairSumSteps) Fold();
            const uint32_t room = (kFftShiftedPairSumSteps - steps_) * 8, now = count < room ? count : room;
            FftShiftedPairSumAvx512(lanes_, first, second, firstFactors, secondFactors, now);
            steps_ += (now + 7) / 8;
            first += now;
            second += now;
            firstFactors += now;
            secondFactors += now;
            count -= now;
        }
        return;
    }
    for (uint32_t done = 0; done < count;) {
        const uint32_t end = count - done > kTermsPerTotal ? done + kTermsPerTotal : count;
        __int128 a = 0, b = 0;
        for (uint32_t j = done; j < end; ++j) {
            a += static_cast<__int128>(Whole(first[j])) * static_cast<int64_t>(firstFactors[j]);
            b += static_cast<__int128>(Whole(second[j])) * static_cast<int64_t>(secondFactors[j]);
        }
        folded_[0] = AddMod(folded_[0], Reduce(a, primes_[0]), primes_[0]);
        folded_[1] = AddMod(folded_[1], Reduce(b, primes_[1]), primes_[1]);
        done = end;
    }
}

void FftShiftedPairSum::Fold() {
    // Per lane: low + 2^52 (high + bit52) - 2^51 factors.
    for (unsigned s = 0; s < 2; ++s) {
        __int128 total = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            const __int128 up = static_cast<__int128>(lanes_.high[s][lane]) + lanes_.bit52[s][lane];
            total += up * (__int128{1} << 52) + lanes_.low[s][lane] -
                     static_cast<__int128>(lanes_.factors[s][lane]) * (__int128{1} << 51);
        }
        folded_[s] = AddMod(folded_[s], Reduce(total, primes_[s]), primes_[s]);
    }
    lanes_ = {};
    steps_ = 0;
}

uint64_t FftShiftedPairSum::Value(unsigned which) {
    if (steps_) Fold();
    return folded_[which];
}
