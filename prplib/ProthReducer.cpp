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
    mpz_init2(low_, m + 64);
    mpz_init2(sum_, bits + 128);
    mpz_init2(quotient_, 192);
}

ProthReducer::~ProthReducer() {
    mpz_clear(kInverse_);
    mpz_clear(product_);
    mpz_clear(high_);
    mpz_clear(low_);
    mpz_clear(sum_);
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

void ProthReducer::TimesK(mpz_t w, const mpz_t a) {
    // k*A = k*L - c*H with A = H*2^m + L.
    mpz_tdiv_q_2exp(high_, a, m_);
    mpz_tdiv_r_2exp(low_, a, m_);
    if (k_ == 1)
        mpz_swap(sum_, low_);
    else
        mpz_mul_ui(sum_, low_, k_);
    SubtractTimes(sum_, high_, c_);
    ReduceNear(w, sum_);
}

void ProthReducer::ReduceNear(mpz_t w, mpz_t s) {
    // |s| = H*2^m + L with H = q*k + r: |s| - q*N = r*2^m + L - q*c.
    const bool negative = mpz_sgn(s) < 0;
    mpz_abs(s, s);
    mpz_tdiv_q_2exp(high_, s, m_);
    mpz_tdiv_r_2exp(low_, s, m_);
    const unsigned long r = mpz_tdiv_q_ui(quotient_, high_, k_);
    mpz_set_ui(w, r);
    mpz_mul_2exp(w, w, m_);
    mpz_add(w, w, low_);
    SubtractTimes(w, quotient_, c_);
    if (negative) mpz_neg(w, w);
    // w is now within a few N of [0, N); the fall-back division is never needed when
    // Applies() held, and keeps the result exact if it ever is.
    for (int step = 0; mpz_sgn(w) < 0; ++step) {
        if (step == 4) {
            mpz_mod(w, w, n_);
            return;
        }
        mpz_add(w, w, n_);
    }
    for (int step = 0; mpz_cmp(w, n_) >= 0; ++step) {
        if (step == 4) {
            mpz_mod(w, w, n_);
            return;
        }
        mpz_sub(w, w, n_);
    }
}
