// From which size of modulus each FFT road of the kit beats the exact kit, the one place the
// kit's choice between them is made. Measured with bench_crossover (a short test of 4000
// squarings, the careful ones included, FFT road against exact kit in one run; whole test =
// n squarings and the set-up with its plans) and bench_plans (whole tests in fresh
// processes), x86-64, FFTW 3.3.10; exact/FFT, above 1 the FFT road is faster:
//  - weighted (k*2^n+-1, small k): whole tests 0.65-1.2 at 4000-7000 bits, where the first
//    plans of a fresh process (1-4 ms) weigh as much as the test (0.88-1.09 at 6000 bits in a
//    fresh process); 1.55-2.0 at 8000, 1.6-2.4 at 9000-16000 bits (63*2^n-1: 1.17-1.66).
//  - zero-padded with the Proth reduction: 0.73-0.95 at 10000-18000 bits, 0.98-1.09 at
//    19000-22000 (each length step sets it back), 1.09-1.16 at 24000-28000 bits.
//  - Montgomery (general odd N): 0.96 at 18000, 1.13 at 20000, 1.00 at 22000, 1.13-1.53 at
//    24000-48000 bits.
// Each road takes over at the size from which it was never more than 2% slower.
#pragma once
#include <cstddef>

enum class FftRoad { kWeighted, kProth, kMontgomery };

inline constexpr size_t FftRoadFromBits(FftRoad road) {
    switch (road) {
        case FftRoad::kWeighted: return 8000;
        case FftRoad::kProth: return 20000;
        case FftRoad::kMontgomery: return 20000;
    }
    return 0;
}
