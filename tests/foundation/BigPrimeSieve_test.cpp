// BigPrimeSieve: its output against reference primes across segment boundaries, the
// growth of its sieving primes, re-seeks, its table, and the range beyond what its
// sieving primes cover exactly, up to 2^64.
#include "foundation/BigPrimeSieve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/PrimeReference.h"

namespace {

std::vector<uint64_t> ReadUpTo(uint64_t last) {
    std::vector<uint64_t> out;
    for (uint64_t p = BigPrimeSieveNext(); p <= last; p = BigPrimeSieveNext()) out.push_back(p);
    return out;
}

std::vector<uint64_t> Read(size_t count) {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(BigPrimeSieveNext());
    return out;
}

bool Contains(const std::vector<uint64_t>& sorted, uint64_t v) {
    return std::binary_search(sorted.begin(), sorted.end(), v);
}

TEST(BigPrimeSieve, BuildsItsTableOfSievingPrimes) {
    BigPrimeSieveSeek(1u << 30);
    ASSERT_EQ(BigPrimeSieveTableSize(), 1048577u);
    EXPECT_EQ(BigPrimeSieveTablePrime(0), 3u);
    EXPECT_EQ(BigPrimeSieveTablePrime(556), 4049u);
    EXPECT_EQ(BigPrimeSieveTablePrime(4999), 48619u);
    EXPECT_EQ(BigPrimeSieveTablePrime(1048575), 16290073u);
    EXPECT_EQ(BigPrimeSieveTablePrime(1048576), 16290089u);
    // Sampled against the reference: the table is the odd primes in order.
    const std::vector<uint64_t> reference = primeref::GmpPrimesFrom(3, 20000);
    for (uint32_t i = 0; i < reference.size(); ++i) ASSERT_EQ(BigPrimeSieveTablePrime(i), reference[i]) << i;
    const std::vector<uint64_t> tail = primeref::GmpPrimesFrom(16289000, 100);
    const auto at = std::find(tail.begin(), tail.end(), uint64_t{16290089});
    ASSERT_NE(at, tail.end());
    for (uint32_t i = 0; at - i != tail.begin() && i < 50; ++i)
        EXPECT_EQ(BigPrimeSieveTablePrime(1048576 - i), *(at - i));
}

TEST(BigPrimeSieve, FromZeroYieldsOddPrimesAcrossSegments) {
    // Segments 0 to 7: the corrections of segment 0 (-1 and 1 out; 3, 5, 7, 11 in).
    BigPrimeSieveSeek(0);
    std::vector<uint64_t> expected = primeref::PlainSieve(3, 2000000);
    EXPECT_EQ(ReadUpTo(2000000), expected);
}

TEST(BigPrimeSieve, ReadsOnAcrossSegmentEnds) {
    // Segment 4,095 ends at 1,073,741,821 with the prime 1,073,741,789; 1,073,741,827
    // comes from segment 4,096.
    BigPrimeSieveSeek(1073735838);
    const std::vector<uint64_t> got = ReadUpTo(1074790400);  // into segment 4,100
    EXPECT_EQ(got, primeref::PlainSieve(1073735838, 1074790400));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 1073735849u);
    const auto at = std::find(got.begin(), got.end(), uint64_t{1073741789});
    ASSERT_NE(at, got.end());
    ASSERT_NE(at + 1, got.end());
    EXPECT_EQ(*(at + 1), 1073741827u);
}

TEST(BigPrimeSieve, GrowsItsSievingPrimesWithTheNumbers) {
    // 48,623^2 is the first composite that the first 5,000 sieving primes let through.
    BigPrimeSieveSeek(2363000000);
    const std::vector<uint64_t> got = ReadUpTo(2366000000);
    EXPECT_EQ(got, primeref::PlainSieve(2363000000, 2366000000));
    EXPECT_FALSE(Contains(got, 2364196129u));
    EXPECT_GT(BigPrimeSieveGetStats().active, 5000u);

    BigPrimeSieveSeek(uint64_t{1} << 40);
    EXPECT_EQ(BigPrimeSieveGetStats().active, 85000u);
    const std::vector<uint64_t> expected = primeref::GmpPrimesFrom(uint64_t{1} << 40, 100000);
    EXPECT_EQ(expected.front(), 1099511627791u);
    EXPECT_EQ(Read(expected.size()), expected);
}

TEST(BigPrimeSieve, ReseeksRefillOnlyWhenNeeded) {
    // The segment that holds 5 * 10^9 starts at u * 2^18 - 1; the buffer then holds
    // all its primes, the first being the first prime of the segment.
    const uint64_t segmentStart = (5000000000 + 1) / (uint64_t{1} << 18) * (uint64_t{1} << 18) - 1;
    BigPrimeSieveSeek(segmentStart);
    const std::vector<uint64_t> firstTwo = Read(2);
    struct Case {
        const char* what;
        uint64_t v;
        bool refills;
        bool recomputes;
    };
    const Case cases[] = {
        {"inside the buffer", firstTwo[1] + 1, false, false},
        {"at the first buffered prime", firstTwo[0], true, true},
        {"backwards", 4000000000, true, true},
        {"forwards far", 9000000000000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BigPrimeSieveSeek(segmentStart);
        const BigPrimeSieveStats before = BigPrimeSieveGetStats();
        BigPrimeSieveSeek(c.v);
        const BigPrimeSieveStats after = BigPrimeSieveGetStats();
        EXPECT_EQ(after.fills > before.fills, c.refills);
        EXPECT_EQ(after.recomputes > before.recomputes, c.recomputes);
        const std::vector<uint64_t> expected = primeref::GmpPrimesFrom(c.v, 30000);  // past the segment
        EXPECT_EQ(Read(expected.size()), expected);
    }
    // Sequential reading keeps the offsets: no recomputation from segment to segment.
    BigPrimeSieveSeek(5000000000);
    const uint64_t recomputes = BigPrimeSieveGetStats().recomputes;
    const uint64_t fills = BigPrimeSieveGetStats().fills;
    ReadUpTo(5000000000 + 10 * (uint64_t{1} << 18));
    EXPECT_EQ(BigPrimeSieveGetStats().recomputes, recomputes);
    EXPECT_GE(BigPrimeSieveGetStats().fills, fills + 10);
}

TEST(BigPrimeSieve, YieldsOnlyPrimesBeyondWhatItsSievingPrimesCover) {
    // Composites whose smallest factor is above the largest sieving prime: the sieve
    // alone leaves them, so they are the ones that must not come out.
    const uint64_t q = 16290089;
    const uint64_t q2 = primeref::GmpPrimesFrom(q + 1, 1).front();
    const uint64_t q3 = primeref::GmpPrimesFrom(q2 + 1, 1).front();
    const uint64_t composites[] = {q * q, q * q2, q2 * q2, q * q3};
    for (uint64_t n : composites) {
        SCOPED_TRACE(n);
        BigPrimeSieveSeek(n - 2000);
        const std::vector<uint64_t> got = ReadUpTo(n + 2000);
        EXPECT_FALSE(Contains(got, n));
        std::vector<uint64_t> expected = primeref::GmpPrimesFrom(n - 2000, 200);
        expected.erase(std::upper_bound(expected.begin(), expected.end(), n + 2000), expected.end());
        EXPECT_EQ(got, expected);
    }
    for (uint64_t from : {kBigSieveExactBound - 100000, uint64_t{1000000000000000000}, uint64_t{18000000000000000000ULL}}) {
        SCOPED_TRACE(from);
        BigPrimeSieveSeek(from);
        const std::vector<uint64_t> expected = primeref::GmpPrimesFrom(from, 10000);
        EXPECT_EQ(Read(expected.size()), expected);
    }
}

TEST(BigPrimeSieve, StopsAtTheLastPrimeBelow2To64) {
    constexpr uint64_t kLast = 18446744073709551557ULL;
    BigPrimeSieveSeek(UINT64_MAX - (uint64_t{1} << 19));  // a few segments before the end
    const std::vector<uint64_t> expected = primeref::GmpPrimesFrom(UINT64_MAX - (uint64_t{1} << 19), 100000);
    ASSERT_EQ(expected.back(), kLast);
    EXPECT_EQ(Read(expected.size()), expected);
    EXPECT_EQ(BigPrimeSieveNext(), kBigSieveNoPrime);
    for (uint64_t v : {kLast + 1, UINT64_MAX - 1, UINT64_MAX}) {
        SCOPED_TRACE(v);
        BigPrimeSieveSeek(v);
        EXPECT_EQ(BigPrimeSieveNext(), kBigSieveNoPrime);
        EXPECT_EQ(BigPrimeSieveNext(), kBigSieveNoPrime);
    }
    BigPrimeSieveSeek(kLast);
    EXPECT_EQ(BigPrimeSieveNext(), kLast);
}

}  // namespace
