// Reference primes for the sieve tests, computed independently of the code under test:
// a plain sieve of Eratosthenes over a window, and GMP's mpz_nextprime.
#pragma once
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace primeref {

// The primes in [lo, hi], by crossing off with every odd d up to sqrt(hi) (no prime
// table needed). Meant for windows up to a few million numbers, hi below about 10^12.
inline std::vector<uint64_t> PlainSieve(uint64_t lo, uint64_t hi) {
    std::vector<char> composite(hi - lo + 1, 0);
    for (uint64_t n = lo; n <= hi && n < 2; ++n) composite[n - lo] = 1;
    for (uint64_t d = 2; d * d <= hi; d = d == 2 ? 3 : d + 2) {
        uint64_t first = std::max(d * d, (lo + d - 1) / d * d);
        for (uint64_t m = first; m <= hi; m += d) composite[m - lo] = 1;
    }
    std::vector<uint64_t> primes;
    for (uint64_t n = lo; n <= hi; ++n)
        if (!composite[n - lo]) primes.push_back(n);
    return primes;
}

// The first count primes at or above from that fit in 64 bits (fewer near 2^64).
inline std::vector<uint64_t> GmpPrimesFrom(uint64_t from, size_t count) {
    static_assert(sizeof(unsigned long) == 8, "mpz_*_ui carry 64-bit values here");
    std::vector<uint64_t> primes;
    mpz_t n;
    mpz_init_set_ui(n, from);
    if (from > 0) mpz_sub_ui(n, n, 1);
    while (primes.size() < count) {
        mpz_nextprime(n, n);
        if (mpz_sizeinbase(n, 2) > 64) break;
        primes.push_back(mpz_get_ui(n));
    }
    mpz_clear(n);
    return primes;
}

inline bool GmpIsPrime(uint64_t v) {
    mpz_t n;
    mpz_init_set_ui(n, v);
    const bool prime = mpz_probab_prime_p(n, 30) != 0;
    mpz_clear(n);
    return prime;
}

}  // namespace primeref
