// SmallPrimeSieve: peeking and skipping leave the next prime in place, repositioning
// works from either phase, and a reset sieve rebuilds itself on its next use.
#include "foundation/SmallPrimeSieve.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/PrimeReference.h"

namespace {

// Checks the small sieve against GMP's primes and a few literal values. The sieve functions take
// no object and share one position, so each test begins with Init, and Take carries on from
// wherever the last call left that position.
std::vector<uint64_t> Take(size_t count) {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(SmallPrimeSieveNext());
    return out;
}

TEST(SmallPrimeSieve, PeekAndSkipToDoNotConsume) {
    for (uint64_t v : {uint64_t{0}, uint64_t{97}, uint64_t{1048559}, uint64_t{1048572}, uint64_t{50000000}}) {
        SCOPED_TRACE(v);
        SmallPrimeSieveInit();
        const uint64_t first = SmallPrimeSieveSkipTo(v);
        EXPECT_EQ(SmallPrimeSievePeek(), first);
        EXPECT_EQ(SmallPrimeSievePeek(), first);
        const std::vector<uint64_t> expected = primeref::GmpPrimesFrom(v, 300);
        EXPECT_EQ(first, expected.front());
        // Take must start with first itself; a SkipTo or Peek that consumed the prime would shift
        // the whole sequence by one.
        EXPECT_EQ(Take(expected.size()), expected);
    }
}

TEST(SmallPrimeSieve, SkipsIntoTheTableFromTheSegmentPhase) {
    SmallPrimeSieveInit();
    SmallPrimeSieveSkipTo(20000000);
    SmallPrimeSieveNext();
    EXPECT_EQ(SmallPrimeSieveSkipTo(1000), 1009u);
    EXPECT_EQ(Take(3), (std::vector<uint64_t>{1009, 1013, 1019}));
}

TEST(SmallPrimeSieve, RebuildsAfterReset) {
    SmallPrimeSieveInit();
    SmallPrimeSieveSkipTo(3000000);
    SmallPrimeSieveReset();
    // No Init follows the reset, so Next has to rebuild the sieve and start from 2, not from the
    // 3000000 reached before.
    EXPECT_EQ(Take(4), (std::vector<uint64_t>{2, 3, 5, 7}));
    SmallPrimeSieveReset();
    EXPECT_EQ(SmallPrimeSieveSkipTo(1048560), 1048571u);
    SmallPrimeSieveReset();
}

}  // namespace
