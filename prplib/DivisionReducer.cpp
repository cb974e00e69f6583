// Plain residues: product, then remainder by GMP's division.
#include "prplib/DivisionReducer.h"

DivisionReducer::DivisionReducer(const mpz_t n) : ModReducer(n) {
    // Two residues below N multiply to at most twice N's bits, so the product fits without
    // growing.
    mpz_init2(product_, 2 * mpz_sizeinbase(n, 2) + 64);
}

DivisionReducer::~DivisionReducer() { mpz_clear(product_); }

// mpz_mod is never negative, even for negative x, so MulMod's truncating remainder suffices.
void DivisionReducer::Import(mpz_t w, const mpz_t x) { mpz_mod(w, x, n_); }

void DivisionReducer::Export(mpz_t x, const mpz_t w) { mpz_set(x, w); }

void DivisionReducer::MulMod(mpz_t w, const mpz_t a, const mpz_t b) {
    mpz_mul(product_, a, b);
    mpz_tdiv_r(w, product_, n_);
}
