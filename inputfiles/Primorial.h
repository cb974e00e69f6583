// Primorial: the product of all primes up to a bound, as the NewPGen readers use it for the
// multiplier of k*n# forms.
#pragma once
#include <cstdint>

class Integer;

// out becomes the product of all primes not above p (1 for p < 2). Walks GlobalPrimeIterator
// from its start, so it belongs to the thread that owns the iterator.
void Primorial(Integer& out, uint32_t p);
