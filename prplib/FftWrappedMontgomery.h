// The FFT products of the Montgomery reduction with R = 2^K - 1 (WrappedMontgomeryReducer):
// w = a*b/R mod N from four weighted products of K bits, two cyclic ones modulo 2^K - 1 and
// two negacyclic ones modulo 2^K + 1, each half the length of the zero-padded product of
// a*b:
//   T- = a*b mod (2^K - 1)              q = T- * (-1/N) mod (2^K - 1)
//   T+ = a*b mod (2^K + 1)              P = q*N mod (2^K + 1)
//   Y  = (T + qN)/R = -(T+ + P)/2 mod (2^K + 1), since R = -2 there; Y < 2N <= 2^K.
// The transforms of -1/N and of N are made once. Against three zero-padded products (the
// full a*b, the low half of q and the high half of qN) this moves a third of the data.
#pragma once
#include <gmp.h>

#include <cstdint>

#include "prplib/FftWeighted.h"

class FftWrappedMontgomery {
public:
    static constexpr int kProducts = 4;

    // n: the odd modulus; minusInverse: -1/n mod 2^bits - 1; length: the weighted transform
    // length for 2^bits +- 1.
    FftWrappedMontgomery(const mpz_t n, const mpz_t minusInverse, uint32_t bits, uint32_t length, bool measured);
    ~FftWrappedMontgomery();
    FftWrappedMontgomery(const FftWrappedMontgomery&) = delete;
    FftWrappedMontgomery& operator=(const FftWrappedMontgomery&) = delete;

    uint32_t Length() const { return cyclic_.Length(); }
    double BitsPerDigit() const { return cyclic_.BitsPerDigit(); }

    // w = a*b/R mod N (a may be b; w may be either) for a, b in [0, N), with what each of
    // the four products saw; false when a product could not be carried or the result is
    // impossible (not below N): w is then not to be used.
    bool MulMod(mpz_t w, const mpz_t a, const mpz_t b, FftProductCheck (&checks)[kProducts]);

private:
    WeightedMultiplier cyclic_, negacyclic_;
    FftSpectrum minusInverse_;  // of the cyclic transform
    FftSpectrum modulus_;       // of the negacyclic one
    FftSpectrum factor_;        // b's transform, for a product of two numbers
    mpz_t n_, plus_, minus_, q_, p_;
};
