// Carries the rounded outputs of a product into digits and packs them into GMP limbs, low digit
// first. Both kinds of FFT product carry this way; only their digit sizes differ.
#pragma once
#include <gmp.h>

#include <cstddef>
#include <cstdint>

struct FftDigitPacker {
    explicit FftDigitPacker(mp_limb_t* out) : limbs(out) {}

    // Adds one output of digit size w (below 64 bits) with the carry from the one below.
    void Put(int64_t whole, unsigned w) {
        const int64_t v = whole + carry;
        const uint64_t digit = static_cast<uint64_t>(v) & ((uint64_t{1} << w) - 1);
        carry = v >> w;  // floor division: the digit taken is never negative
        acc |= digit << accBits;
        accBits += w;
        if (accBits >= 64) {
            limbs[written++] = acc;
            accBits -= 64;
            acc = accBits ? digit >> (w - accBits) : 0;
        }
    }

    mp_limb_t* limbs;
    size_t written = 0;    // whole limbs stored
    uint64_t acc = 0;      // the partial limb above them
    unsigned accBits = 0;  // its bits
    int64_t carry = 0;     // the carry out of the last digit put
};
