// The reducer for any N > 1: the plain residue, reduced by GMP's division. The kit uses it
// where neither the Proth nor the Montgomery reduction applies (an even general N).
#pragma once
#include "prplib/ModReducer.h"

class DivisionReducer final : public ModReducer {
public:
    explicit DivisionReducer(const mpz_t n);
    ~DivisionReducer() override;

    void Import(mpz_t w, const mpz_t x) override;
    void Export(mpz_t x, const mpz_t w) override;
    void MulMod(mpz_t w, const mpz_t a, const mpz_t b) override;
    const char* Name() const override { return "division"; }

private:
    mpz_t product_;
};
