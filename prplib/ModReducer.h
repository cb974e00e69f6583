// Exact modular multiplication modulo one fixed N, the arithmetic under GmpKit. Values are
// kept in a working form chosen by each reducer (Montgomery form, a scaled form, or the plain
// residue), always in [0, N). Every working form is linear in the value, so a working value
// times a small constant is the working form of the value times that constant.
#pragma once
#include <gmp.h>

#include <cstdint>

class ModReducer {
public:
    // n > 1.
    explicit ModReducer(const mpz_t n);
    virtual ~ModReducer();
    ModReducer(const ModReducer&) = delete;
    ModReducer& operator=(const ModReducer&) = delete;

    // w = working form of x (any x >= 0).
    virtual void Import(mpz_t w, const mpz_t x) = 0;
    // x = the value in [0, N) of working form w.
    virtual void Export(mpz_t x, const mpz_t w) = 0;
    // w = working form of a*b; a may equal b (a squaring), w may be either of them.
    virtual void MulMod(mpz_t w, const mpz_t a, const mpz_t b) = 0;
    // w = working form of c times w's value.
    void MulSmall(mpz_t w, uint32_t c);

    // "proth", "montgomery" or "division", for tests and the benchmark.
    virtual const char* Name() const = 0;

    const mpz_t& Modulus() const { return n_; }
    // Limbs a working value may need.
    size_t Limbs() const { return mpz_size(n_); }

protected:
    // x = x mod N for 0 <= x < a small multiple of N.
    void ReduceSmallMultiple(mpz_t x);

    mpz_t n_;
};
