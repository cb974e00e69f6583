// PrimeIterator: the process-wide generator of successive primes that the sieve-file
// readers walk. Below about 2^30 it reads the small wheel sieve, above that the big sieve.
#pragma once
#include <cstdint>

class PrimeIterator {
public:
    // Returned by Next once the last prime below 2^64 has been yielded: larger than
    // every range end a caller can hold, so "while p <= end" loops stop.
    static constexpr uint64_t kPastLastPrime = UINT64_MAX;

    // Builds the small sieve's table and buffers; they hold only plain zero-initialised
    // module state until then, so a static PrimeIterator does not depend on the
    // construction order of other static objects.
    PrimeIterator();
    virtual ~PrimeIterator();
    PrimeIterator(const PrimeIterator&) = delete;
    PrimeIterator& operator=(const PrimeIterator&) = delete;

    // Back to the start: the next prime yielded is 2.
    void Restart();
    // The next Next yields the smallest prime that is at least v.
    void SkipTo(uint64_t v);
    // The next prime, in ascending order.
    uint64_t Next();

private:
    uint64_t (*source)();
};

// The one iterator of the program. Both sieves keep module-wide state, so every
// PrimeIterator shares it: one thread at a time may use them.
extern PrimeIterator GlobalPrimeIterator;
