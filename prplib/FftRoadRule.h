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
//  - zero-padded with the Proth reduction: 0.67-0.89 at 10000-18000 bits, 0.93-0.98 at
//    19000, 1.01-1.02 at 20000, 0.92-0.94 at 22000 (each length step sets it back), 1.03-1.05
//    at 24000, 1.10 at 28000 bits.
//  - Montgomery (general odd N) with R = 2^K - 1 and wrapped weighted products (bench_general,
//    per squaring): the exact kit's Montgomery reduction is cheaper up to about 11000 bits;
//    1.36x mpz_powm at 12000 bits. bench_crossover: 0.99 at 11000, 1.14-1.20 at 12000-16000,
//    1.42-2.37 at 18000-48000 bits.
//  - Montgomery with a power-of-two R and three zero-padded products (the N no R = 2^K - 1
//    serves): 0.87 at 18000, 1.03 at 20000, 0.92 at 22000, 1.03 at 24000, 1.10-1.44 at
//    28000-48000 bits.
// Each road takes over at the size from which it was never more than 2% slower.
#pragma once
#include <cstddef>

enum class FftRoad { kWeighted, kProth, kWrappedMontgomery, kMontgomery };

inline constexpr size_t FftRoadFromBits(FftRoad road) {
    switch (road) {
        case FftRoad::kWeighted: return 6000;
        case FftRoad::kProth: return 24000;
        case FftRoad::kWrappedMontgomery: return 12000;
        case FftRoad::kMontgomery: return 24000;
    }
    return 0;
}
