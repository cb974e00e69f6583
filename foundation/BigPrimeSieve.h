// BigPrimeSieve: the primes above about 2^30 for PrimeIterator: a segmented sieve of the
// odd numbers with 64-bit positions, presieved for 3, 5, 7 and 11, over a table of
// 2^20 + 1 sieving primes that it builds on first use. Its state is module-wide and lives
// until the process ends.
#pragma once
#include <cstdint>

// Sieving with all 2^20 table primes is exact below 16,290,089^2; from there on every
// candidate the sieve leaves is confirmed by a deterministic Miller-Rabin test, so the
// sieve yields only primes up to the last prime below 2^64.
constexpr uint64_t kBigSieveExactBound = 265366999627921ULL;
// Yielded by BigPrimeSieveNext when no prime at or above the sought value fits in 64 bits.
constexpr uint64_t kBigSieveNoPrime = UINT64_MAX;

// Positions the sieve so that BigPrimeSieveNext yields the smallest prime at least v.
void BigPrimeSieveSeek(uint64_t v);
// The next prime; reading past the buffered segment fills the following one.
uint64_t BigPrimeSieveNext();

// Steps of the seek, run by it: the first-use set-up, the table build, and the fill of
// segment u (2^18 numbers from u * 2^18 - 1) from the pattern and the carried offsets.
void BigPrimeSieveInit();
void BigPrimeSieveBuildTable();
void BigPrimeSieveFill(uint64_t u);

// Inspection for tests: what the sieve has done and holds.
struct BigPrimeSieveStats {
    uint64_t fills;        // BigPrimeSieveFill calls, the table build's included
    uint64_t recomputes;   // offset recomputations after a jump or for more sieving primes
    uint32_t active;       // sieving primes in use, counted from the start of the table
};
BigPrimeSieveStats BigPrimeSieveGetStats();
uint32_t BigPrimeSieveTableSize();               // 0 until the first seek
uint32_t BigPrimeSieveTablePrime(uint32_t index);  // index below the table size
