// The rounding of a product's outputs to integers, the hot loop of every FFT product: for a
// run of outputs, their integers and what the checks need of them, in four lanes each (lane i
// takes the outputs whose index is i mod 4, so the figures do not depend on how the run is cut).
#pragma once
#include <cstdint>

struct FftRoundingLanes {
    double sum[4] = {0, 0, 0, 0};        // of the outputs times scale
    double magnitude[4] = {0, 0, 0, 0};  // of their absolute values
    double worst[4] = {0, 0, 0, 0};      // largest distance of a value to its integer
    bool beyond = false;                 // a value not below 2^51 in size (or not a number)
};

// For k in [begin, end) (a multiple of 4 apart): value = z[k] * unweight[k], or z[k] * scale
// when unweight is null; whole[k] = the value rounded to the nearest integer (ties to even),
// or 0 where it is not below 2^51 in size.
void FftRoundRun(const double* z, const double* unweight, double scale, uint32_t begin, uint32_t end,
                 int64_t* whole, FftRoundingLanes& lanes);

// Tests: the portable pairs even where AVX2 would serve (both give the same figures).
void FftRoundingForcePortable(bool portable);
