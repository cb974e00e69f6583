// Montgomery reduction with R = 2^K - 1 instead of a power of two, for an odd N with
// 8N <= 2^K and N prime to R. The FFT kit chooses it because every step then wraps: the
// quotient q = T*(-1/N) mod R is a cyclic product (modulo 2^K - 1), and the exact
// Y = (T + qN)/R < 2N follows from T + qN modulo 2^K + 1 (R = -2 there), a negacyclic
// product (2^K >= 8N leaves room for a quotient off by a multiple of R); both are half the
// length of the zero-padded product a power-of-two R needs.
// This class is the exact form of the same reduction: the FFT road's working values and the
// products it redoes exactly must be in one working form, w = x*R mod N.
#pragma once
#include <cstdint>

#include "prplib/ModReducer.h"

class WrappedMontgomeryReducer final : public ModReducer {
public:
    // n odd, 8n <= 2^bits, gcd(n, 2^bits - 1) = 1 (see Fits).
    WrappedMontgomeryReducer(const mpz_t n, uint32_t bits);
    ~WrappedMontgomeryReducer() override;

    // Whether R = 2^bits - 1 serves n; when it does and inverse is not null, *inverse is set
    // to -1/n mod R.
    static bool Fits(const mpz_t n, uint32_t bits, mpz_t inverse);
    // The least bits from the smallest possible on whose R serves n; 0 when none of the
    // first few does (n shares a factor with each of them).
    static uint32_t ChooseBits(const mpz_t n);

    void Import(mpz_t w, const mpz_t x) override;
    void Export(mpz_t x, const mpz_t w) override;
    void MulMod(mpz_t w, const mpz_t a, const mpz_t b) override;
    const char* Name() const override { return "montgomery"; }

    uint32_t Bits() const { return bits_; }
    const mpz_t& MinusInverse() const { return minusInverse_; }

private:
    // x = x mod (2^K - 1), for any x >= 0.
    void FoldMinus(mpz_t x);

    uint32_t bits_;
    mpz_t r_;             // 2^K - 1
    mpz_t minusInverse_;  // -1/N mod R
    mpz_t rInverse_;      // 1/R mod N
    mpz_t t_, q_, high_;
};
