// The fixed FFT-length rule of the kit's descriptions.
#include "prplib/FftChoice.h"

double LargestFftCapacity(double bitAdjust) {
    const double perWord = kFftWordCapacity - bitAdjust;
    return perWord > 0.0 ? perWord * kMaxFftLength : 0.0;
}

bool ChooseFftLength(double bits, double bitAdjust, uint32_t requested, FftChoice& out) {
    const double perWord = kFftWordCapacity - bitAdjust;
    // Both tests are negated so that a NaN fails them too.
    if (!(perWord > 0.0) || !(bits >= 0.0)) return false;
    uint32_t length = kMinFftLength;
    while (length < requested && length < kMaxFftLength) length <<= 1;
    // With bitAdjust 0, 1000 bits give 31.25 a word at length 32, so 64 is taken with 15.625.
    // Failure leaves out untouched.
    while (bits / length > perWord) {
        if (length >= kMaxFftLength) return false;
        length <<= 1;
    }
    out.length = length;
    out.bitsPerWord = bits / length;
    return true;
}
