// PrimeIterator: the exact sequence of primes across the table, segment and big-sieve
// phases, the routing of SkipTo, the hand-over between the sieves, and the end at 2^64.
#include "foundation/PrimeIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/BigPrimeSieve.h"
#include "foundation/PrimeReference.h"

namespace {

constexpr uint64_t kTwoTo32 = uint64_t{1} << 32;
constexpr uint64_t kTwoTo64Minus1 = UINT64_MAX;
constexpr uint64_t kLastPrimeBelow2To64 = 18446744073709551557ULL;  // 2^64 - 59

std::vector<uint64_t> Take(PrimeIterator& it, size_t count) {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(it.Next());
    return out;
}

std::vector<uint64_t> TakeUpTo(PrimeIterator& it, uint64_t last) {
    std::vector<uint64_t> out;
    for (uint64_t p = it.Next(); p <= last; p = it.Next()) out.push_back(p);
    return out;
}

TEST(PrimeIterator, FromRestartYieldsEveryPrimeAcrossTableAndSegments) {
    // 3,000,000 covers the table's end, the first segment's primes activated inside it,
    // and the segment boundaries at 1,048,560 + k * 960,000.
    PrimeIterator it;
    it.Restart();
    const std::vector<uint64_t> got = TakeUpTo(it, 3000000);
    EXPECT_EQ(got, primeref::PlainSieve(0, 3000000));
    ASSERT_GT(got.size(), 82026u);
    EXPECT_EQ(got[82022], 1048559u);  // last table entry
    EXPECT_EQ(got[82023], 1048571u);  // the 82,024th call: first of the segment phase
    EXPECT_EQ(got[82024], 1048573u);
    EXPECT_EQ(got[82025], 1048583u);
}

struct SkipCase {
    uint64_t v;
    uint64_t first;   // 0: whatever the reference says
    bool bigSieve;    // whether SkipTo itself goes to the big sieve
};

TEST(PrimeIterator, SkipToYieldsSmallestPrimeAtLeastValueFromTheRightSieve) {
    const SkipCase cases[] = {
        {0, 2, false},
        {1, 2, false},
        {2, 2, false},
        {2804, 2819, false},  // where a bisection bounded by v / 8 + 58 falls short
        {2862, 2879, false},
        {1048559, 1048559, false},
        {1048560, 1048571, false},
        {1048574, 1048583, false},
        {123456789, 0, false},
        {1073736824, 1073736857, false},
        {1073736825, 1073736857, true},
        {kTwoTo32 - 1, 4294967311u, true},
        {kTwoTo32 + 5, 4294967311u, true},  // low 32 bits small: must not reach the small sieve
        {kTwoTo32 + 1073736000, 0, true},
        {uint64_t{1} << 40, 1099511627791u, true},
        {1000000000000000000ULL, 0, true},
    };
    PrimeIterator it;
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.v);
        it.Restart();
        const uint64_t fillsBefore = BigPrimeSieveGetStats().fills;
        it.SkipTo(c.v);
        EXPECT_EQ(BigPrimeSieveGetStats().fills > fillsBefore, c.bigSieve);
        const std::vector<uint64_t> expected = primeref::GmpPrimesFrom(c.v, 1000);
        if (c.first != 0) {
            EXPECT_EQ(expected.front(), c.first);
        }
        EXPECT_EQ(Take(it, expected.size()), expected);
    }
}

TEST(PrimeIterator, HandsOverToBigSieveWithoutGapOrRepeat) {
    // 32,771^2 = 1,073,938,441 is the first composite the small sieve would let through.
    constexpr uint64_t kEnd = 1074000000;
    const std::vector<uint64_t> reference = primeref::PlainSieve(1073735000, kEnd);
    PrimeIterator it;
    for (uint64_t start : {1073735000u, 1073735837u, 1073736000u}) {
        SCOPED_TRACE(start);
        it.Restart();
        it.SkipTo(start);
        const std::vector<uint64_t> got = TakeUpTo(it, kEnd);
        const auto from = std::lower_bound(reference.begin(), reference.end(), start);
        EXPECT_EQ(got, std::vector<uint64_t>(from, reference.end()));
        EXPECT_FALSE(std::binary_search(got.begin(), got.end(), 1073938441u));
    }
    it.Restart();
    it.SkipTo(1073735000);
    const std::vector<uint64_t> got = TakeUpTo(it, 1073735849);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], 1073735837u);
    EXPECT_EQ(got.back(), 1073735849u);
}

TEST(PrimeIterator, RepositionsFromAnyState) {
    PrimeIterator it;
    const std::vector<uint64_t> smallest = {2, 3, 5, 7, 11, 13};

    it.SkipTo(uint64_t{1} << 40);  // on the big sieve
    it.Next();
    it.Restart();
    EXPECT_EQ(Take(it, smallest.size()), smallest);

    it.SkipTo(5000000);  // in the segment phase, then backwards within it
    it.Next();
    it.SkipTo(2000000);
    EXPECT_EQ(Take(it, 100), primeref::GmpPrimesFrom(2000000, 100));

    it.SkipTo(1000);  // back into the table range without a Restart
    EXPECT_EQ(Take(it, 100), primeref::GmpPrimesFrom(1000, 100));

    it.SkipTo(1073735838);  // big sieve, then back to the small one
    it.Next();
    it.SkipTo(3);
    EXPECT_EQ(Take(it, 5), (std::vector<uint64_t>{3, 5, 7, 11, 13}));
}

TEST(PrimeIterator, CountsEveryPrimeBelowOneBillion) {
    PrimeIterator it;
    it.Restart();
    uint64_t count = 0, last = 0;
    for (uint64_t p = it.Next(); p < 1000000000; p = it.Next()) {
        ++count;
        last = p;
    }
    EXPECT_EQ(count, 50847534u);  // pi(10^9)
    EXPECT_EQ(last, 999999937u);
}

TEST(PrimeIterator, EndsAfterLastPrimeBelow2To64) {
    PrimeIterator it;
    it.SkipTo(kTwoTo64Minus1 - 3000);
    const std::vector<uint64_t> expected = primeref::GmpPrimesFrom(kTwoTo64Minus1 - 3000, 1000);
    ASSERT_EQ(expected.back(), kLastPrimeBelow2To64);
    EXPECT_EQ(Take(it, expected.size()), expected);
    EXPECT_EQ(it.Next(), PrimeIterator::kPastLastPrime);
    EXPECT_EQ(it.Next(), PrimeIterator::kPastLastPrime);

    for (uint64_t v : {kLastPrimeBelow2To64 + 1, kTwoTo64Minus1}) {
        SCOPED_TRACE(v);
        it.SkipTo(v);
        EXPECT_EQ(it.Next(), PrimeIterator::kPastLastPrime);
    }
    it.SkipTo(kLastPrimeBelow2To64);
    EXPECT_EQ(it.Next(), kLastPrimeBelow2To64);
}

TEST(GlobalPrimeIterator, YieldsPrimesFromTwo) {
    EXPECT_EQ(GlobalPrimeIterator.Next(), 2u);
    EXPECT_EQ(GlobalPrimeIterator.Next(), 3u);
    GlobalPrimeIterator.Restart();
    EXPECT_EQ(GlobalPrimeIterator.Next(), 2u);
}

}  // namespace
