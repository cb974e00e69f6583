// The reducer for N = k*2^m + c with small k and c: a reduction by shifts, single-limb
// multiplies and adds, with no division of the full-size product.
//
// Since k*2^m = -c (mod N), a product A = H*2^m + L (L < 2^m) gives k*A = k*L - c*H, a
// number within a few multiples of N. The kit therefore keeps x as w = x/k (mod N): then
// k*(w1*w2) is the working form of x1*x2, and every product costs one such step plus a
// second, smaller one of the same kind that brings the result into [0, N).
#pragma once
#include <cstdint>

#include "prplib/ModReducer.h"

class ProthReducer final : public ModReducer {
public:
    // Whether the reduction takes N = k*2^m + c: k >= 1 whole and prime to c (so that k is
    // invertible modulo N), and 2^m large against k and c (so that two steps suffice).
    static bool Applies(uint64_t k, uint64_t m, int64_t c);

    // n must equal k*2^m + c with Applies(k, m, c).
    ProthReducer(const mpz_t n, uint64_t k, uint64_t m, int64_t c);
    ~ProthReducer() override;

    void Import(mpz_t w, const mpz_t x) override;
    void Export(mpz_t x, const mpz_t w) override;
    void MulMod(mpz_t w, const mpz_t a, const mpz_t b) override;
    const char* Name() const override { return "proth"; }

    // w = k*a mod N for 0 <= a < N^2, a product of two working values made elsewhere (the FFT
    // kit's); a is used as scratch and holds w's old limbs afterwards.
    void TimesK(mpz_t w, mpz_t a);

    uint64_t K() const { return k_; }
    uint64_t Shift() const { return m_; }
    int64_t C() const { return c_; }

private:
    // s = s mod N for a signed s within about (|c|*k + 2) multiples of N.
    void ReduceNear(mpz_t s);

    uint64_t k_;
    uint64_t m_;
    int64_t c_;
    mpz_t kInverse_;  // 1/k mod N, for Import
    mpz_t product_, high_, quotient_;
};
