// From which size of modulus each FFT road of the kit beats the exact kit, the one place the
// kit's choice between them is made. Measured with bench_crossover (a short test of 4000
// squarings, the careful ones included, FFT road against exact kit in one run; whole test =
// n squarings and the set-up with its plans) and bench_plans (whole tests in fresh
// processes), x86-64, FFTW 3.3.10; exact/FFT, above 1 the FFT road is faster:
//  - weighted (k*2^n+-1, small k): whole tests in fresh processes with the wisdom file 0.89
//    at 4000, 0.96 at 5000, 1.16-1.45 at 6000 (63*2^n-1, 3*2^n+1, 2^n-1), 1.54 at 7000,
//    1.67 at 8000, 2.4 at 12000 bits; in one process 1.4-2.4 at 6000-16000 bits. The first
//    process of a working folder to meet a length plans it (1-4 ms, 0.88-1.09 at 6000 bits).
//  - zero-padded with the Proth reduction: 0.73-0.95 at 10000-18000 bits, 0.98-1.09 at
//    19000-22000 (each length step sets it back), 1.09-1.16 at 24000-28000 bits.
//  - Montgomery (general odd N) with R = 2^K - 1 and wrapped weighted products (bench_general,
//    per squaring): the exact kit's Montgomery reduction is cheaper up to about 11000 bits;
//    1.36x mpz_powm at 12000 bits.
//  - Montgomery with a power-of-two R and three zero-padded products (the N no R = 2^K - 1
//    serves): 0.96 at 18000, 1.13 at 20000, 1.00 at 22000, 1.13-1.53 at 24000-48000 bits.
// Each road takes over at the size from which it was never more than 2% slower.
#pragma once
#include <cstddef>

enum class FftRoad { kWeighted, kProth, kWrappedMontgomery, kMontgomery };

inline constexpr size_t FftRoadFromBits(FftRoad road) {
    switch (road) {
        case FftRoad::kWeighted: return 6000;
        case FftRoad::kProth: return 20000;
        case FftRoad::kWrappedMontgomery: return 12000;
        case FftRoad::kMontgomery: return 20000;
    }
    return 0;
}
