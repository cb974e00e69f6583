// The FFT products of the Montgomery reduction with R = 2^K - 1 (WrappedMontgomeryReducer):
// w = a*b/R mod N from weighted products of K bits, cyclic ones modulo 2^K - 1 and
// negacyclic ones modulo 2^K + 1, each half the length of the zero-padded product of a*b:
//   q = (a*b mod (2^K - 1)) * (-1/N) mod (2^K - 1)          two cyclic products
//   S = a*b + q*N mod (2^K + 1)                              two negacyclic products, one
//                                                            inverse transform
//   Y = (a*b + qN)/R = -S/2 mod (2^K + 1), since R = -2 there; Y < 2N < 2^K / 4.
// q is taken as the transform's digits leave it, some q' = q + jR with |q'| about R at most:
// Y' = Y + jN, brought into [0, N) at the end.
// The transforms of -1/N and of N are made once. A squaring takes seven transforms of L
// points (real ones, or complex ones of L/2) where the three zero-padded products of a
// power-of-two R (the full a*b, the low half of q and the high half of qN) take six of 2L,
// and about half the passes over the digits.
#pragma once
#include <gmp.h>

#include <cstdint>

#include "prplib/FftWeighted.h"

class FftWrappedMontgomery {
public:
    // Checks of the products: a*b mod 2^K - 1, q, and the negacyclic sum.
    static constexpr int kProducts = 3;

    // n: the odd modulus; minusInverse: -1/n mod 2^bits - 1; length: the weighted transform
    // length for 2^bits +- 1, one whose cyclic products keep the digit form (else
    // std::invalid_argument).
    FftWrappedMontgomery(const mpz_t n, const mpz_t minusInverse, uint32_t bits, uint32_t length, bool measured);
    ~FftWrappedMontgomery();
    FftWrappedMontgomery(const FftWrappedMontgomery&) = delete;
    FftWrappedMontgomery& operator=(const FftWrappedMontgomery&) = delete;

    uint32_t Length() const { return cyclic_.Length(); }
    double BitsPerDigit() const { return cyclic_.BitsPerDigit(); }

    // w = a*b/R mod N (a may be b; w may be either) for a, b in [0, N), with what each of
    // the products saw; false when a product could not be carried, failed its exact check
    // or the result is impossible (not below N): w is then not to be used.
    bool MulMod(mpz_t w, const mpz_t a, const mpz_t b, FftProductCheck (&checks)[kProducts]);

private:
    // Multiples of N that a right product's Y' may lie beyond [0, N).
    static constexpr int kLargestFold = 4;

    // w = Y from S in sum_; false when S leaves Y' far from [0, N).
    bool Join(mpz_t w);

    WeightedMultiplier cyclic_, negacyclic_;
    FftSpectrum minusInverse_;  // of the cyclic transform
    FftSpectrum modulus_;       // of the negacyclic one
    FftSpectrum factorMinus_, factorPlus_;  // b's transforms, for a product of two numbers
    WeightedDigits aDigits_, productDigits_, quotientDigits_;
    mpz_t n_, sum_, q_;
};
