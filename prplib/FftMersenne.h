// Products modulo 2^n - 1 by an irrational-base discrete weighted transform: the L digits of
// a number have ceil(n(j+1)/L) - ceil(nj/L) bits each, and digit j is scaled by
// 2^(ceil(nj/L) - nj/L) before a real cyclic transform of length L. The weights turn the
// cyclic convolution into the product modulo 2^n - 1 itself, so the transform is half the
// length of a zero-padded one and no reduction follows: the carry out of the top digit
// wraps into digit 0 (2^n = 1).
//
// The checks are those of FftMultiplier: the round-off of the unweighted outputs, and the sum
// check on the weighted data, where the sum of a cyclic convolution's outputs equals the
// product of its operands' sums.
#pragma once
#include <gmp.h>

#include <cstdint>
#include <vector>

#include "prplib/FftBuffer.h"
#include "prplib/FftMultiplier.h"

class MersenneMultiplier {
public:
    // 4 <= length <= n, length a multiple of 4; measured: the transforms are worth measured
    // plans.
    MersenneMultiplier(uint32_t n, uint32_t length, bool measured = true);
    ~MersenneMultiplier();
    MersenneMultiplier(const MersenneMultiplier&) = delete;
    MersenneMultiplier& operator=(const MersenneMultiplier&) = delete;

    uint32_t Length() const { return length_; }
    // Average bits a digit: n / length.
    double BitsPerDigit() const { return static_cast<double>(n_) / length_; }

    // Operands are below 2^n; results are reduced into [0, 2^n - 1).
    // out = a*a mod 2^n - 1.
    void Square(mpz_t out, const mpz_t a, FftProductCheck& check);
    // out = a*b mod 2^n - 1, b given as its transform.
    void Multiply(mpz_t out, const mpz_t a, const FftSpectrum& b, FftProductCheck& check);
    void Transform(const mpz_t a, FftSpectrum& out);

private:
    // Weighted balanced digits of a into real_; returns their sum.
    double LoadDigits(const mpz_t a);
    // Inverse transform of bins_, unweighting, rounding, carries with the wrap, and out.
    void Finish(mpz_t out, double inputSum, FftProductCheck& check);

    uint32_t n_;
    uint32_t length_;
    const FftPlans* plans_;
    std::vector<uint8_t> bits_;     // bits of each digit
    std::vector<double> weight_;    // 2^(ceil(nj/L) - nj/L)
    std::vector<double> unweight_;  // 1 / (L * weight)
    FftRealBuffer real_;
    FftComplexBuffer bins_;
    std::vector<int64_t> rounded_;
    mpz_t modulus_;  // 2^n - 1
};
