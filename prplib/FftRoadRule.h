// From which size of modulus each FFT road of the kit beats the exact kit, the one place the
// kit's choice between them is made. Measured with bench/crossover (a short test of 4000
// squarings, the careful ones included, FFT road against exact kit in one run) and
// bench/plans (whole tests in fresh processes, plans included), x86-64 with FFTW 3.3.10:
//  - weighted (k*2^n+-1, small k): 3*2^n+1 and 2^n-1 1.05-1.5x faster at 4000-7000 bits but
//    within the noise of a fresh process's first plans there; 1.7-2.5x at 8000-16000 bits.
//  - zero-padded with the Proth reduction: 0.95-1.0x at 16000-22000 bits (each length step
//    sets it back), 1.10x at 24000, 1.16x at 28000 bits.
//  - Montgomery (general odd N): 1.0x at 16000 and 22000, 1.12x at 20000, 1.13-1.5x at
//    24000-48000 bits.
// Each road takes over at the size from which it was never slower.
#pragma once
#include <cstddef>

enum class FftRoad { kWeighted, kProth, kMontgomery };

inline constexpr size_t FftRoadFromBits(FftRoad road) {
    switch (road) {
        case FftRoad::kWeighted: return 8000;
        case FftRoad::kProth: return 24000;
        case FftRoad::kMontgomery: return 20000;
    }
    return 0;
}
