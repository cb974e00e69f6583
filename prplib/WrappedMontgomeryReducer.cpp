// Montgomery reduction modulo 2^K - 1 over GMP: a fold for each "mod R", an exact division
// for the "/R".
#include "prplib/WrappedMontgomeryReducer.h"

#include <stdexcept>

namespace {

// Bits above the smallest R tried before giving up: an N prime to none of 2^K - 1 for 64
// K in a row is divisible by a prime of every small multiplicative order, and takes
// the power-of-two R.
constexpr uint32_t kBitsTried = 64;
// Bits of R beyond N's.
constexpr uint32_t kSpareBits = 3;

}  // namespace

WrappedMontgomeryReducer::WrappedMontgomeryReducer(const mpz_t n, uint32_t bits) : ModReducer(n), bits_(bits) {
    mpz_inits(r_, minusInverse_, rInverse_, t_, q_, high_, nullptr);
    if (!Fits(n, bits, minusInverse_)) {
        mpz_clears(r_, minusInverse_, rInverse_, t_, q_, high_, nullptr);
        throw std::invalid_argument("R does not serve this modulus");
    }
    mpz_set_ui(r_, 0);
    mpz_setbit(r_, bits);
    mpz_sub_ui(r_, r_, 1);
    mpz_invert(rInverse_, r_, n_);
}

WrappedMontgomeryReducer::~WrappedMontgomeryReducer() {
    mpz_clears(r_, minusInverse_, rInverse_, t_, q_, high_, nullptr);
}

bool WrappedMontgomeryReducer::Fits(const mpz_t n, uint32_t bits, mpz_t inverse) {
    // N < R keeps Y below 2N; 8N <= 2^K lets a Y off by a few N stand out modulo 2^K + 1.
    if (!mpz_odd_p(n) || mpz_cmp_ui(n, 1) <= 0 || bits < mpz_sizeinbase(n, 2) + kSpareBits) return false;
    mpz_t r, inv;
    mpz_inits(r, inv, nullptr);
    mpz_setbit(r, bits);
    mpz_sub_ui(r, r, 1);
    const bool invertible = mpz_invert(inv, n, r) != 0;
    if (invertible && inverse) mpz_sub(inverse, r, inv);
    mpz_clears(r, inv, nullptr);
    return invertible;
}

uint32_t WrappedMontgomeryReducer::ChooseBits(const mpz_t n) {
    const size_t least = mpz_sizeinbase(n, 2) + kSpareBits;
    if (least + kBitsTried > UINT32_MAX) return 0;
    for (size_t bits = least; bits < least + kBitsTried; ++bits)
        if (Fits(n, static_cast<uint32_t>(bits), nullptr)) return static_cast<uint32_t>(bits);
    return 0;
}

void WrappedMontgomeryReducer::FoldMinus(mpz_t x) {
    // 2^K = 1: the bits above K add in at the bottom.
    while (mpz_sizeinbase(x, 2) > bits_) {
        mpz_tdiv_q_2exp(high_, x, bits_);
        mpz_tdiv_r_2exp(x, x, bits_);
        mpz_add(x, x, high_);
    }
    if (mpz_cmp(x, r_) == 0) mpz_set_ui(x, 0);
}

void WrappedMontgomeryReducer::Import(mpz_t w, const mpz_t x) {
    mpz_mod(t_, x, n_);
    mpz_mul(t_, t_, r_);
    mpz_mod(w, t_, n_);
}

void WrappedMontgomeryReducer::Export(mpz_t x, const mpz_t w) {
    mpz_mul(t_, w, rInverse_);
    mpz_mod(x, t_, n_);
}

void WrappedMontgomeryReducer::MulMod(mpz_t w, const mpz_t a, const mpz_t b) {
    mpz_mul(t_, a, b);
    // q = (T mod R) * (-1/N) mod R, so that R divides T + qN.
    mpz_set(q_, t_);
    FoldMinus(q_);
    mpz_mul(q_, q_, minusInverse_);
    FoldMinus(q_);
    mpz_addmul(t_, q_, n_);
    mpz_divexact(w, t_, r_);
    ReduceSmallMultiple(w);  // below 2N
}
