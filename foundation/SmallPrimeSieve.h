// SmallPrimeSieve: the primes below about 2^30 for PrimeIterator: a table of the primes
// below 2^20, then a segmented sieve on the wheel of 30. Its state is module-wide.
#pragma once
#include <cstdint>

// Largest prime the table phase yields; the two primes above it below 2^20 (1,048,571
// and 1,048,573) come from the segment phase.
constexpr uint64_t kSmallSieveLastTablePrime = 1048559;
// The sieve is exact below the square of the first prime after its last sieving prime,
// 32,771^2; PrimeIterator leaves it well before.
constexpr uint64_t kSmallSieveExactBound = 1073938441;

// Builds the table and buffers on first use, then enters the table phase before 2.
void SmallPrimeSieveInit();
// Frees the table and buffers; the sieve is not built until the next use.
void SmallPrimeSieveReset();
// The prime the next SmallPrimeSieveNext yields, without consuming it.
uint64_t SmallPrimeSievePeek();
// Yields the next prime.
uint64_t SmallPrimeSieveNext();
// Positions at the first prime that is at least v and returns it without consuming it.
// Exact only for v well below kSmallSieveExactBound; PrimeIterator sends larger values
// to the big sieve.
uint64_t SmallPrimeSieveSkipTo(uint64_t v);
