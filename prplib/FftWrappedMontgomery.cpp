// The weighted products of a wrapped Montgomery reduction and the join of their results. The
// cyclic side stays in the transform's digit form from a to q; the negacyclic side adds
// a*b and q*N before its one inverse transform.
#include "prplib/FftWrappedMontgomery.h"

#include <stdexcept>

FftWrappedMontgomery::FftWrappedMontgomery(const mpz_t n, const mpz_t minusInverse, uint32_t bits, uint32_t length,
                                           bool measured)
    : cyclic_(1, bits, -1, length, measured), negacyclic_(1, bits, 1, length, measured) {
    if (!cyclic_.KeepsDigits()) throw std::invalid_argument("no digit form at this length");
    cyclic_.Transform(minusInverse, minusInverse_);
    negacyclic_.Transform(n, modulus_);
    mpz_init_set(n_, n);  // last: nothing after it throws
    mpz_inits(sum_, q_, nullptr);
}

FftWrappedMontgomery::~FftWrappedMontgomery() { mpz_clears(n_, sum_, q_, nullptr); }

bool FftWrappedMontgomery::MulMod(mpz_t w, const mpz_t a, const mpz_t b, FftProductCheck (&checks)[kProducts]) {
    for (FftProductCheck& check : checks) check = FftProductCheck{};
    // The cyclic side from a's digits to q's without integers in between; q' (the value of
    // q's digits) is q plus some multiple of R, which only moves Y by that multiple of N.
    // a's digits go to the negacyclic products too: their image at that check's point.
    const uint64_t aImagePlus = cyclic_.ToDigits(a, aDigits_, negacyclic_.Image());
    const FftSpectrum* factor = nullptr;
    if (a != b) {
        cyclic_.Transform(b, factorMinus_);
        factor = &factorMinus_;
    }
    cyclic_.MultiplyDigits(aDigits_, factor, 1, productDigits_, checks[0]);
    if (checks[0].carryFailed || checks[0].wrongOutput) return false;
    // q's digits go to the negacyclic products: their image at that check's point.
    cyclic_.MultiplyDigits(productDigits_, &minusInverse_, 1, quotientDigits_, checks[1], &negacyclic_.Image());
    if (checks[1].carryFailed || checks[1].wrongOutput) return false;
    factor = nullptr;
    if (a != b) {
        negacyclic_.Transform(b, factorPlus_);
        factor = &factorPlus_;
    }
    // The negacyclic transform reads the same weighted digits (same n, length and weights).
    const FftDigits aIn{aDigits_.data.data(), aDigits_.sum.real(), aImagePlus};
    const FftDigits qIn{quotientDigits_.data.data(), quotientDigits_.sum.real(), quotientDigits_.image};
    negacyclic_.SumOfProducts(sum_, aIn, factor, qIn, modulus_, checks[2]);
    return !checks[2].carryFailed && !checks[2].wrongOutput && Join(w);
}

bool FftWrappedMontgomery::Join(mpz_t w) {
    // sum_ = S = a*b + q'N mod m, m = 2^K + 1, and Y' = (a*b + q'N)/R = -S/2 mod m. |q'| stays
    // near R at most (balanced digits), so Y' lies well within (-m/2, m/2): 2^K >= 8N.
    const mpz_t& m = negacyclic_.Modulus();
    if (mpz_odd_p(sum_)) mpz_add(sum_, sum_, m);
    mpz_tdiv_q_2exp(sum_, sum_, 1);
    if (mpz_sgn(sum_) != 0) mpz_sub(sum_, m, sum_);
    mpz_tdiv_q_2exp(q_, m, 1);
    if (mpz_cmp(sum_, q_) > 0) mpz_sub(sum_, sum_, m);
    // Right products leave Y' within a few N of [0, N); anything else is a wrong product that
    // rounded well.
    for (int step = 0; step < kLargestFold && mpz_sgn(sum_) < 0; ++step) mpz_add(sum_, sum_, n_);
    for (int step = 0; step < kLargestFold && mpz_cmp(sum_, n_) >= 0; ++step) mpz_sub(sum_, sum_, n_);
    if (mpz_sgn(sum_) < 0 || mpz_cmp(sum_, n_) >= 0) return false;
    mpz_swap(w, sum_);
    return true;
}
