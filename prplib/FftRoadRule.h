// From which size of modulus each FFT road of the kit beats the exact kit, the one place the
// kit's choice between them is made. Measured with bench_crossover (a short test of 4000
// squarings, the careful ones included, FFT road against exact kit in one run; whole test =
// n squarings and the set-up with its plans) and bench_plans (whole tests in fresh
// processes), x86-64, FFTW 3.3.10, every FFT product under its exact check; exact/FFT, above
// 1 the FFT road is faster:
//  - weighted (k*2^n+-1, small k): whole tests in fresh processes with the wisdom file 0.89
//    at 4000, 0.96 at 5000, 1.16-1.45 at 6000 (63*2^n-1, 3*2^n+1, 2^n-1), 1.54 at 7000,
//    1.67 at 8000, 2.4 at 12000 bits; in one process 1.4-2.4 at 6000-16000 bits. The first
//    process of a working folder to meet a length plans it (1-4 ms, 0.88-1.09 at 6000 bits).
//    With the check, per squaring in one process: 1.01-1.27 at 6000, 1.04-1.63 at 8000,
//    1.28-2.05 at 12000 bits.
//  - zero-padded with the Proth reduction: 0.83-0.96 at 10000-14000 bits, 1.13-1.15 at 16000,
//    1.09-1.11 at 17000, 1.22-1.43 at 18000-20000, 1.28 at 22000 (each length step sets it
//    back), 1.45-1.53 at 24000-28000 bits; whole tests in fresh processes with the wisdom
//    file 1.14 at 2^16000-3, 1.24 at 18000, 1.45 at 20000 bits.
//  - Montgomery (general odd N) with R = 2^K - 1 and wrapped weighted products: the exact kit's
//    Montgomery reduction is cheaper up to about 8000 bits (0.93-0.97); bench_crossover 1.17-
//    1.21 at 10000, 1.11-1.13 at 11000, 1.30 at 12000-14000, 1.38-2.78 at 16000-48000 bits;
//    fresh processes with the wisdom file 1.18 at 10000 and 1.30 at 12000 bits.
//  - Montgomery with a power-of-two R and three zero-padded products (the N no R = 2^K - 1
//    serves): 0.59-0.87 at 8000-12000, 1.01-1.02 at 14000, 1.19-1.20 at 16000, 1.27-1.50 at
//    18000-24000, 1.57-2.07 at 28000-48000 bits.
// Each road takes over at the size from which it was never more than 2% slower.
#pragma once
#include <cstddef>

enum class FftRoad { kWeighted, kProth, kWrappedMontgomery, kMontgomery };

inline constexpr size_t FftRoadFromBits(FftRoad road) {
    switch (road) {
        case FftRoad::kWeighted: return 6000;
        case FftRoad::kProth: return 16000;
        case FftRoad::kWrappedMontgomery: return 10000;
        case FftRoad::kMontgomery: return 14000;
    }
    return 0;
}
