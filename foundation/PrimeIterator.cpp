// PrimeIterator: routes each request to the small or the big sieve and hands over from
// the one to the other below the point where the small sieve stops being exact.
#include "foundation/PrimeIterator.h"

#include "foundation/BigPrimeSieve.h"
#include "foundation/SmallPrimeSieve.h"

namespace {

// A SkipTo above 2^30 - 5,000 goes to the big sieve; iterating on the small sieve hands
// over after the prime 2^30 - 5,987. Both stay far below 32,771^2, where the small sieve
// would start to let composites through.
constexpr uint64_t kLastSmallSkip = 1073736824;
constexpr uint64_t kLastSmallPrime = 1073735837;
static_assert(kLastSmallPrime < kLastSmallSkip && kLastSmallSkip < kSmallSieveExactBound);

}  // namespace

PrimeIterator::PrimeIterator() : source(&SmallPrimeSieveNext) { Restart(); }

PrimeIterator::~PrimeIterator() { SmallPrimeSieveReset(); }

void PrimeIterator::Restart() {
    SmallPrimeSieveInit();
    source = &SmallPrimeSieveNext;
}

void PrimeIterator::SkipTo(uint64_t v) {
    if (v > kLastSmallSkip) {
        source = &BigPrimeSieveNext;
        BigPrimeSieveSeek(v);
    } else {
        source = &SmallPrimeSieveNext;
        SmallPrimeSieveSkipTo(v);
    }
}

uint64_t PrimeIterator::Next() {
    const uint64_t prime = source();
    if (source == &SmallPrimeSieveNext && prime >= kLastSmallPrime) {
        source = &BigPrimeSieveNext;
        BigPrimeSieveSeek(prime + 1);
    }
    return prime;
}
