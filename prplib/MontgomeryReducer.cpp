// Montgomery multiplication over GMP's mpn layer with partial products.
#include "prplib/MontgomeryReducer.h"

#include <algorithm>
#include <cstring>

#include "prplib/PartialProducts.h"

MontgomeryReducer::MontgomeryReducer(const mpz_t n)
    : ModReducer(n),
      // 2N < R keeps the unreduced result (T + qN)/R below 2N and below B^rn - 1.
      limbs_((mpz_sizeinbase(n, 2) + 1 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS),
      cyclicLimbs_(CyclicSizeFor(limbs_)),
      modulus_(cyclicLimbs_, 0),
      minusInverse_(limbs_, 0),
      a_(limbs_),
      b_(limbs_),
      product_(2 * limbs_),
      q_(cyclicLimbs_, 0),
      cyclic_(cyclicLimbs_),
      out_(cyclicLimbs_),
      arena_(PartialProductScratch(limbs_, cyclicLimbs_)) {
    mpz_init2(wide_, 2 * limbs_ * GMP_NUMB_BITS + 64);
    Load(modulus_.data(), n_);
    // -1/N mod R.
    mpz_t r, inv;
    mpz_init(r);
    mpz_init(inv);
    mpz_setbit(r, limbs_ * GMP_NUMB_BITS);
    mpz_invert(inv, n_, r);
    mpz_sub(inv, r, inv);
    Load(minusInverse_.data(), inv);
    mpz_clear(r);
    mpz_clear(inv);
}

MontgomeryReducer::~MontgomeryReducer() { mpz_clear(wide_); }

void MontgomeryReducer::Load(mp_limb_t* dst, const mpz_t x) const {
    const size_t size = std::min(mpz_size(x), limbs_);
    if (size) std::memcpy(dst, mpz_limbs_read(x), size * sizeof(mp_limb_t));
    std::fill(dst + size, dst + limbs_, mp_limb_t{0});
}

void MontgomeryReducer::Store(mpz_t w, const mp_limb_t* src) const {
    mp_limb_t* dst = mpz_limbs_write(w, static_cast<mp_size_t>(limbs_));
    std::memcpy(dst, src, limbs_ * sizeof(mp_limb_t));
    mp_size_t size = static_cast<mp_size_t>(limbs_);
    while (size > 0 && src[size - 1] == 0) --size;
    mpz_limbs_finish(w, size);
}

void MontgomeryReducer::Import(mpz_t w, const mpz_t x) {
    mpz_mod(wide_, x, n_);
    mpz_mul_2exp(wide_, wide_, limbs_ * GMP_NUMB_BITS);
    mpz_mod(w, wide_, n_);
}

void MontgomeryReducer::Export(mpz_t x, const mpz_t w) {
    std::fill(product_.begin(), product_.end(), mp_limb_t{0});
    Load(product_.data(), w);
    Redc(out_.data(), product_.data());
    Store(x, out_.data());
}

void MontgomeryReducer::MulMod(mpz_t w, const mpz_t a, const mpz_t b) {
    const auto n = static_cast<mp_size_t>(limbs_);
    Load(a_.data(), a);
    if (a == b) {
        mpn_sqr(product_.data(), a_.data(), n);
    } else {
        Load(b_.data(), b);
        mpn_mul_n(product_.data(), a_.data(), b_.data(), n);
    }
    Redc(out_.data(), product_.data());
    Store(w, out_.data());
}

void MontgomeryReducer::Redc(mp_limb_t* out, const mp_limb_t* t) {
    const size_t n = limbs_;
    const size_t rn = cyclicLimbs_;
    const auto sn = static_cast<mp_size_t>(n);
    const auto srn = static_cast<mp_size_t>(rn);

    // q = T * (-1/N) mod R, so that T + q*N = 0 mod R.
    MulLow(q_.data(), t, minusInverse_.data(), n, arena_);

    // X = (q*N + T) mod (B^rn - 1); the exact Y = (T + q*N)/R satisfies X = Y*B^n there.
    MulCyclic(cyclic_.data(), q_.data(), modulus_.data(), rn, arena_);
    mp_limb_t carry = mpn_add_n(cyclic_.data(), cyclic_.data(), t, srn);
    if (2 * n > rn) carry += mpn_add(cyclic_.data(), cyclic_.data(), srn, t + rn, static_cast<mp_size_t>(2 * n - rn));
    while (carry) carry = mpn_add_1(cyclic_.data(), cyclic_.data(), srn, carry);

    // Y = X * B^-n: a rotation by n limbs (n <= rn). Y < 2N < B^rn - 1, so the all-ones
    // representative can only stand for 0.
    const size_t shift = n % rn;
    std::copy(cyclic_.begin() + static_cast<long>(shift), cyclic_.end(), out);
    std::copy(cyclic_.begin(), cyclic_.begin() + static_cast<long>(shift), out + (rn - shift));
    bool allOnes = true;
    for (size_t i = 0; i < rn && allOnes; ++i) allOnes = out[i] == ~mp_limb_t{0};
    if (allOnes) std::fill(out, out + rn, mp_limb_t{0});

    // Y < 2N: one subtraction at most.
    if (mpn_cmp(out, modulus_.data(), sn) >= 0) mpn_sub_n(out, out, modulus_.data(), sn);
}
