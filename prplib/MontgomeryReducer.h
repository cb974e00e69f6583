// The reducer for a general odd N: Montgomery form w = x*R mod N with R = B^n, B = 2^64 and
// 2N < R. A product T = a*b is reduced as (T + q*N)/R with q = T*(-1/N) mod R, using the
// low-half product for q and the cyclic product modulo B^rn - 1 for the exact high half of
// q*N, so a reduction costs about one and a half multiplications and no division.
#pragma once
#include <vector>

#include "prplib/LimbArena.h"
#include "prplib/ModReducer.h"

class MontgomeryReducer final : public ModReducer {
public:
    // n odd and > 1.
    explicit MontgomeryReducer(const mpz_t n);
    ~MontgomeryReducer() override;

    void Import(mpz_t w, const mpz_t x) override;
    void Export(mpz_t x, const mpz_t w) override;
    void MulMod(mpz_t w, const mpz_t a, const mpz_t b) override;
    const char* Name() const override { return "montgomery"; }

    size_t WordLimbs() const { return limbs_; }

private:
    // out[0..n) = T/R mod N, in [0, N), for T of 2n limbs below N*R.
    void Redc(mp_limb_t* out, const mp_limb_t* t);
    // dst[0..n) = the limbs of x < R, zero above its size.
    void Load(mp_limb_t* dst, const mpz_t x) const;
    void Store(mpz_t w, const mp_limb_t* src) const;

    size_t limbs_;                   // n
    size_t cyclicLimbs_;             // rn >= n
    std::vector<mp_limb_t> modulus_;  // N, rn limbs (zero above n)
    std::vector<mp_limb_t> minusInverse_;  // -1/N mod R, n limbs
    std::vector<mp_limb_t> a_, b_, product_, q_, cyclic_, out_;
    LimbArena arena_;
    mpz_t wide_;
};
