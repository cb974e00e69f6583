// Two image sums taken side by side in one pass, of whole numbers held shifted: v, |v| < 2^51,
// stored as the double v + 1.5*2^52 (what rounding to the nearest whole number leaves), whose
// low 52 bits are v + 2^51. The weighted pass keeps its outputs and digits so: no conversion,
// and where both sums share their factors each factor is read once, which is what the pass's
// check costs most (the factors stream from beyond the first-level cache).
#pragma once
#include <cstdint>

class FftShiftedPairSum {
public:
    FftShiftedPairSum(uint64_t firstPrime, uint64_t secondPrime) : primes_{firstPrime, secondPrime} {}
    // Adds sum first_i firstFactors_i to the first sum, the same of second to the second; the
    // factors below their prime, which is below 2^53.
    void Add(const double* first, const double* second, const uint64_t* firstFactors,
             const uint64_t* secondFactors, uint32_t count);
    // The sums so far mod their primes.
    uint64_t First() { return Value(0); }
    uint64_t Second() { return Value(1); }

    // The wide path's lanes, per sum: totals of the low and high 52-bit halves of u * factor
    // (u the value's low 52 bits), of u where the factor holds 2^52, and of the factors (the
    // sum of u * factor is the sum wanted plus 2^51 times theirs).
    struct Lanes {
        alignas(64) uint64_t low[2][8], high[2][8], bit52[2][8], factors[2][8];
    };

private:
    uint64_t Value(unsigned which);
    void Fold();
    uint64_t primes_[2];
    uint64_t folded_[2] = {0, 0};  // what has left the lanes, mod each prime
    uint32_t steps_ = 0;           // eight-term steps in the lanes since the last fold
    Lanes lanes_ = {};
};

// The wide step over count terms (in FftShiftedPairSumAvx512.cpp): the lanes must have room
// for (count + 7) / 8 more steps. Shared factors when both pointers are the same.
void FftShiftedPairSumAvx512(FftShiftedPairSum::Lanes& lanes, const double* first, const double* second,
                             const uint64_t* firstFactors, const uint64_t* secondFactors, uint32_t count);
// Steps a lane total takes without overflow: each adds below 2^53 to `factors`.
inline constexpr uint32_t kFftShiftedPairSumSteps = 1u << 9;
