// What every reducer shares: the modulus and the multiply by a small constant.
#include "prplib/ModReducer.h"

ModReducer::ModReducer(const mpz_t n) { mpz_init_set(n_, n); }

ModReducer::~ModReducer() { mpz_clear(n_); }

void ModReducer::MulSmall(mpz_t w, uint32_t c) {
    mpz_mul_ui(w, w, c);
    ReduceSmallMultiple(w);
}

namespace {

// x >> shift, for an x that has at most 128 bits above the shift.
unsigned __int128 BitsAbove(const mpz_t x, size_t shift) {
    const auto limb = static_cast<mp_size_t>(shift / GMP_NUMB_BITS);
    const unsigned offset = shift % GMP_NUMB_BITS;
    const unsigned __int128 low = static_cast<unsigned __int128>(mpz_getlimbn(x, limb + 1)) << 64 | mpz_getlimbn(x, limb);
    if (offset == 0) return low;
    const unsigned __int128 high = mpz_getlimbn(x, limb + 2);
    return (high << (128 - offset)) | (low >> offset);
}

}  // namespace

void ModReducer::ReduceSmallMultiple(mpz_t x) {
    if (mpz_cmp(x, n_) < 0) return;
    const size_t bits = mpz_sizeinbase(n_, 2);
    if (bits <= 64 || mpz_sizeinbase(x, 2) > bits + 63) {
        mpz_tdiv_r(x, x, n_);
        return;
    }
    // The quotient fits a limb: estimate it from the top 64 bits of N (never too large, and
    // short by at most three), then subtract in one pass instead of dividing.
    const size_t shift = bits - 64;
    const auto top = static_cast<uint64_t>(BitsAbove(n_, shift));
    const unsigned __int128 estimate = BitsAbove(x, shift) / (static_cast<unsigned __int128>(top) + 1);
    mpz_submul_ui(x, n_, static_cast<unsigned long>(estimate));
    while (mpz_cmp(x, n_) >= 0) mpz_sub(x, x, n_);
}
