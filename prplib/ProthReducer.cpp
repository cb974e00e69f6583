// Reduction modulo k*2^m + c by folding the part above bit m back with k*2^m = -c.
#include "prplib/ProthReducer.h"

#include <numeric>

namespace {

// m at least this many bits: with k <= 2^54 and |c| < 2^32 the second folding step leaves
// less than 2^119 of slack, far below N, so one or two additions of N finish the reduction.
constexpr uint64_t kMinShift = 192;
constexpr uint64_t kMaxK = uint64_t{1} << 54;

// w -= q*c for a signed c.
void SubtractTimes(mpz_t w, const mpz_t q, int64_t c) {
    if (c > 0)
        mpz_submul_ui(w, q, static_cast<unsigned long>(c));
    else if (c < 0)
        mpz_addmul_ui(w, q, static_cast<unsigned long>(-c));
}

}  // namespace

bool ProthReducer::Applies(uint64_t k, uint64_t m, int64_t c) {
    if (k < 1 || k > kMaxK || m < kMinShift) return false;
    if (c <= -(int64_t{1} << 32) || c >= (int64_t{1} << 32)) return false;
    const uint64_t magnitude = static_cast<uint64_t>(c < 0 ? -c : c);
    return std::gcd(k, magnitude) == 1;
}

ProthReducer::ProthReducer(const mpz_t n, uint64_t k, uint64_t m, int64_t c)
    : ModReducer(n), k_(k), m_(m), c_(c) {
    const size_t bits = mpz_sizeinbase(n, 2);
    mpz_init(kInverse_);
    mpz_set_ui(kInverse_, k);
    mpz_invert(kInverse_, kInverse_, n_);  // exists: gcd(k, N) = gcd(k, c) = 1
    mpz_init2(product_, 2 * bits + 64);
    mpz_init2(high_, bits + 128);
    mpz_init2(quotient_, 192);
}

ProthReducer::~ProthReducer() {
    mpz_clear(kInverse_);
    mpz_clear(product_);
    mpz_clear(high_);
    mpz_clear(quotient_);
}

void ProthReducer::Import(mpz_t w, const mpz_t x) {
    mpz_mod(product_, x, n_);
    mpz_mul(product_, product_, kInverse_);
    mpz_mod(w, product_, n_);
}

void ProthReducer::Export(mpz_t x, const mpz_t w) {
    mpz_mul_ui(product_, w, k_);
    ReduceSmallMultiple(product_);
    mpz_set(x, product_);
}

void ProthReducer::MulMod(mpz_t w, const mpz_t a, const mpz_t b) {
    mpz_mul(product_, a, b);
    TimesK(w, product_);
}

void ProthReducer::TimesK(mpz_t w, mpz_t a) {
    // k*A = k*L - c*H with A = H*2^m + L; L is A cut to m bits in place.
    mpz_tdiv_q_2exp(high_, a, m_);
    mpz_tdiv_r_2exp(a, a, m_);
    if (k_ != 1) mpz_mul_ui(a, a, k_);
    SubtractTimes(a, high_, c_);
    ReduceNear(a);
    // a is scratch: its limbs become w's, and w's old ones the scratch, with no copy.
    mpz_swap(w, a);
}

void ProthReducer::ReduceNear(mpz_t s) {
    // |s| = H*2^m + L with H = q*k + r: |s| - q*N = r*2^m + L - q*c. H has a few limbs,
    // so apart from the rare final additions of N nothing here passes over all of s.
    const bool negative = mpz_sgn(s) < 0;
    mpz_abs(s, s);
    mpz_tdiv_q_2exp(high_, s, m_);
    const unsigned long r = mpz_tdiv_q_ui(quotient_, high_, k_);
    mpz_tdiv_r_2exp(s, s, m_);
    if (r) {
        // Bits m and up are clear now: put r there without a carry.
        const size_t limb = m_ / GMP_NUMB_BITS;
        const unsigned offset = m_ % GMP_NUMB_BITS;
        const auto size = static_cast<size_t>(mpz_size(s));
        mp_limb_t* limbs = mpz_limbs_modify(s, static_cast<mp_size_t>(limb + 2));
        for (size_t i = size; i < limb + 2; ++i) limbs[i] = 0;
        const unsigned __int128 shifted = static_cast<unsigned __int128>(r) << offset;
        limbs[limb] |= static_cast<mp_limb_t>(shifted);
        limbs[limb + 1] |= static_cast<mp_limb_t>(shifted >> 64);
        mpz_limbs_finish(s, static_cast<mp_size_t>(limb + 2));
    }
    SubtractTimes(s, quotient_, c_);
    if (negative) mpz_neg(s, s);
    // s is now within a few N of [0, N); the fall-back division is never needed when
    // Applies() held, and keeps the result exact if it ever is.
    for (int step = 0; mpz_sgn(s) < 0; ++step) {
        if (step == 4) {
            mpz_mod(s, s, n_);
            return;
        }
        mpz_add(s, s, n_);
    }
    for (int step = 0; mpz_cmp(s, n_) >= 0; ++step) {
        if (step == 4) {
            mpz_mod(s, s, n_);
            return;
        }
        mpz_sub(s, s, n_);
    }
}
