// A GMP integer that clears itself, for tests that compare the kit's values with GMP's.
#pragma once
#include <gmp.h>

class Mpz {
public:
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_t v;
};
