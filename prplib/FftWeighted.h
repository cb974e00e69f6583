// Products modulo N = k*2^n + c, c = -1 or +1, small k (k = 1: 2^n - 1, 2^n + 1), by an
// irrational-base discrete weighted transform. With n' = n + log2(k), so that 2^n' = k*2^n,
// the L digits of a number start at bits p_j = ceil(n'j/L) and digit j is scaled by
// 2^(p_j - n'j/L). The weights make the wrapped part of a length-L convolution come out
// divided by 2^n' = k*2^n = -c (mod N): for c = -1 a cyclic convolution (a real transform of
// length L) is then the product modulo N itself, for c = +1 a negacyclic one, done as a
// right-angle convolution (digits j and j + L/2 as one complex point, twisted by e^(i*pi*j/L),
// in a complex transform of L/2 points). Either way the transform is half the length of a
// zero-padded one and no reduction follows.
// The wrapped outputs are multiples of 1/k, so the products are taken times k: a product of
// a and b comes out as k*a*b mod N, which is what the Proth reduction's working form
// (x/k mod N) needs. The carry out of the top digit, worth 2^p_L = 2^t * 2^n, folds back by
// C*2^t = q*k + r: r at bit n, and -c*q (k*2^n = -c) at bit 0.
//
// The checks are those of every FftConvolver: the round-off of the unweighted outputs, and
// the sum check on the transformed data, where the sum of a cyclic convolution's outputs
// equals the product of its operands' sums.
#pragma once
#include <gmp.h>

#include <cstdint>
#include <vector>

#include "prplib/FftConvolver.h"

class WeightedMultiplier final : public FftConvolver {
public:
    // k >= 1 small (its bits cost capacity twice: in n' and in the products taken times k);
    // c = -1 or +1; 4 <= length <= n, length a multiple of 4; measured: the transforms are
    // worth measured plans. Operands are below N; results are reduced into [0, N).
    WeightedMultiplier(uint64_t k, uint32_t n, int c, uint32_t length, bool measured = true);
    ~WeightedMultiplier() override;

    // Average bits a digit: n' / length.
    double BitsPerDigit() const { return bitsPerDigit_; }
    const mpz_t& Modulus() const { return modulus_; }

private:
    // Weighted balanced digits (the top one left unbalanced: its carry would be worth 2^p_L).
    double LoadDigits(const mpz_t a) override;
    // Carries, the fold of the top carry, and the residue.
    void Carry(mpz_t out, FftProductCheck& check) override;
    // For c = +1: the right-angle twist around the complex transform.
    std::complex<double> Forward(double digitSum, fftw_complex* bins) override;
    void Inverse() override;

    uint64_t k_;
    uint32_t n_;
    int c_;
    uint32_t top_;  // p_L - n: the bits of the top beyond 2^n
    double bitsPerDigit_;
    std::vector<uint8_t> bits_;     // bits of each digit
    std::vector<double> weight_;    // 2^(p_j - n'j/L)
    std::vector<double> unweights_; // k / (L * weight)
    std::vector<std::complex<double>> twist_;  // e^(i*pi*j/L), j < L/2, for c = +1
    std::vector<uint64_t> padded_;  // an operand's limbs and zeros behind them
    mpz_t modulus_;                 // k*2^n + c
    mpz_t fold_;
};
