// Products of big non-negative integers by a real floating-point FFT (FFTW, double
// precision): the operands are cut into balanced digits of a fixed number of bits, convolved
// with zero padding, rounded back to integers and carried. Every product reports how far its
// outputs were from integers (the round-off) and the two sums of the sum check, so that a
// caller can tell a trustworthy product from one it must redo.
#pragma once
#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "prplib/FftBuffer.h"

// What one product saw.
struct FftProductCheck {
    double roundoff = 0.0;  // largest distance of an output to the nearest integer
    double inputSum = 0.0;  // product of the operands' digit sums
    double outputSum = 0.0; // sum of the convolution's outputs before rounding
    double sumSlack = 0.0;  // what double arithmetic alone may put between the two sums
    bool illegalSum = false;  // an output or a sum was not a finite number
    bool carryFailed = false; // the carried result came out negative: the outputs are garbage
};

// An operand in transformed form, for products with the same multiplier again and again.
struct FftSpectrum {
    FftComplexBuffer bins;
    double digitSum = 0.0;
    uint32_t length = 0;  // transform length it was made for
};

class FftMultiplier {
public:
    // length: real transform length, a multiple of 4; wordBits: bits per digit (1 to 30);
    // measured: the transforms are worth measured plans.
    FftMultiplier(uint32_t length, unsigned wordBits, bool measured = true);

    uint32_t Length() const { return length_; }
    unsigned WordBits() const { return wordBits_; }
    // The largest operand (in bits) whose products with one another fit the transform.
    size_t MaxOperandBits() const;

    // out = a*a.
    void Square(mpz_t out, const mpz_t a, FftProductCheck& check);
    // out = a*b, b given as its transform.
    void Multiply(mpz_t out, const mpz_t a, const FftSpectrum& b, FftProductCheck& check);
    void Transform(const mpz_t a, FftSpectrum& out);

private:
    // Digits of a into real_, returns their sum.
    double LoadDigits(const mpz_t a);
    // Inverse transform of bins_, rounding, carries, and out.
    void Finish(mpz_t out, double inputSum, FftProductCheck& check);

    uint32_t length_;
    unsigned wordBits_;
    const FftPlans* plans_;
    FftRealBuffer real_;
    FftComplexBuffer bins_;
    std::vector<int64_t> rounded_;  // the outputs as integers, before the carries
};
