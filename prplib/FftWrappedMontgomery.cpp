// The four weighted products of a wrapped Montgomery reduction and the join of their results.
#include "prplib/FftWrappedMontgomery.h"

FftWrappedMontgomery::FftWrappedMontgomery(const mpz_t n, const mpz_t minusInverse, uint32_t bits, uint32_t length,
                                           bool measured)
    : cyclic_(1, bits, -1, length, measured), negacyclic_(1, bits, 1, length, measured) {
    mpz_init_set(n_, n);
    mpz_inits(plus_, minus_, q_, p_, nullptr);
    cyclic_.Transform(minusInverse, minusInverse_);
    negacyclic_.Transform(n, modulus_);
}

FftWrappedMontgomery::~FftWrappedMontgomery() { mpz_clears(n_, plus_, minus_, q_, p_, nullptr); }

bool FftWrappedMontgomery::MulMod(mpz_t w, const mpz_t a, const mpz_t b, FftProductCheck (&checks)[kProducts]) {
    for (FftProductCheck& check : checks) check = FftProductCheck{};
    if (a == b) {
        cyclic_.Square(minus_, a, checks[0]);
        negacyclic_.Square(plus_, a, checks[1]);
    } else {
        cyclic_.Transform(b, factor_);
        cyclic_.Multiply(minus_, a, factor_, checks[0]);
        negacyclic_.Transform(b, factor_);
        negacyclic_.Multiply(plus_, a, factor_, checks[1]);
    }
    if (checks[0].carryFailed || checks[1].carryFailed) return false;
    cyclic_.Multiply(q_, minus_, minusInverse_, checks[2]);
    if (checks[2].carryFailed) return false;
    negacyclic_.Multiply(p_, q_, modulus_, checks[3]);
    if (checks[3].carryFailed) return false;

    // S = T+ + P mod m, m = 2^K + 1; Y = -S/2 mod m.
    const mpz_t& m = negacyclic_.Modulus();
    mpz_add(plus_, plus_, p_);
    if (mpz_cmp(plus_, m) >= 0) mpz_sub(plus_, plus_, m);
    if (mpz_odd_p(plus_)) mpz_add(plus_, plus_, m);
    mpz_tdiv_q_2exp(plus_, plus_, 1);
    if (mpz_sgn(plus_) != 0) mpz_sub(plus_, m, plus_);
    if (mpz_cmp(plus_, n_) >= 0) mpz_sub(plus_, plus_, n_);
    // Right products leave Y below 2N; anything else is a wrong product that rounded well.
    if (mpz_cmp(plus_, n_) >= 0) return false;
    mpz_swap(w, plus_);
    return true;
}
