// Products of big non-negative integers by a real floating-point FFT (FFTW, double
// precision): the operands are cut into balanced digits of a fixed number of bits, convolved
// with zero padding, rounded back to integers and carried. Every product reports how far its
// outputs were from integers (the round-off) and the two sums of the sum check, so that a
// caller can tell a trustworthy product from one it must redo.
#pragma once
#include "prplib/FftConvolver.h"

class FftMultiplier final : public FftConvolver {
public:
    // length: real transform length, a multiple of 4; wordBits: bits per digit (1 to 30);
    // measured: the transforms are worth measured plans.
    FftMultiplier(uint32_t length, unsigned wordBits, bool measured = true);

    unsigned WordBits() const { return wordBits_; }
    // The largest operand (in bits) whose products with one another fit the transform.
    size_t MaxOperandBits() const;

private:
    double LoadDigits(const mpz_t a) override;
    void Carry(mpz_t out, FftProductCheck& check) override;

    unsigned wordBits_;
};
