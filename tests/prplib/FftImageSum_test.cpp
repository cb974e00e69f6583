// The image sum on both paths against a plain modular sum: values at the edges of their
// range and of either sign, factors just below a prime near 2^54 (all four top-bit patterns),
// counts that end mid-step and sums long enough to fold the lanes; values as integers and
// as doubles. The same for the two sums of shifted doubles the weighted pass keeps, with
// shared and with separate factors.
#include "prplib/FftImageSum.h"
#include "prplib/FftShiftedPairSum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kPrime = 18014398509481951ULL;  // the largest prime below 2^54

uint64_t Plain(const std::vector<int64_t>& v, const std::vector<uint64_t>& f, uint32_t count) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        __int128 term = static_cast<__int128>(v[i]) * static_cast<__int128>(f[i]) % kPrime;
        if (term < 0) term += kPrime;
        sum = static_cast<uint64_t>((sum + static_cast<unsigned __int128>(term)) % kPrime);
    }
    return sum;
}

class FftImageSumPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        FftImageSum::ForcePortable(GetParam());
        if (!GetParam() && !FftImageSum::Wide()) GTEST_SKIP() << "no wide path on this processor";
    }
    void TearDown() override { FftImageSum::ForcePortable(false); }
};

TEST_P(FftImageSumPaths, MatchesPlainSum) {
    std::mt19937_64 random(21);
    const int64_t edge = (int64_t{1} << 52) - 1;
    for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 63u, 4096u, 4103u, 40000u}) {
        std::vector<int64_t> v(count);
        std::vector<uint64_t> f(count);
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned kind = random() % 4;
            v[i] = kind == 0 ? edge : kind == 1 ? -edge : static_cast<int64_t>(random() % (2 * edge + 1)) - edge;
            f[i] = i % 3 == 0 ? kPrime - 1 - random() % 4 : random() % kPrime;
            f[i] = (f[i] & ~(uint64_t{3} << 52)) | (uint64_t{i % 4} << 52);
            if (f[i] >= kPrime) f[i] = kPrime - 1;
        }
        FftImageSum whole(kPrime), pieces(kPrime);
        whole.Add(v.data(), f.data(), count);
        EXPECT_EQ(whole.Value(), Plain(v, f, count)) << count;
        // The same sum in uneven pieces, the value asked for in between.
        for (uint32_t at = 0; at < count;) {
            const uint32_t now = std::min<uint32_t>(count - at, 1 + at % 1000);
            pieces.Add(v.data() + at, f.data() + at, now);
            at += now;
            if (at % 5 == 0) (void)pieces.Value();
        }
        EXPECT_EQ(pieces.Value(), Plain(v, f, count)) << count;
        // The same whole numbers held in doubles.
        const std::vector<double> held(v.begin(), v.end());
        FftImageSum doubles(kPrime);
        doubles.Add(held.data(), f.data(), count);
        EXPECT_EQ(doubles.Value(), Plain(v, f, count)) << count;
    }
}

TEST_P(FftImageSumPaths, ShiftedPairsMatchPlainSums) {
    // Primes below 2^52 and below 2^53 (factors with and without bit 52); each pair with
    // shared and with separate factors.
    struct Primes {
        uint64_t first, second;
    };
    const Primes primeSets[] = {{4503599627370449ULL, 3377699720527861ULL},
                                {4503599627370517ULL, 9007199254740881ULL},
                                {3377699720527861ULL, 9007199254740881ULL}};
    const auto plain = [](const std::vector<int64_t>& v, const std::vector<uint64_t>& f, uint64_t prime) {
        unsigned __int128 sum = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            __int128 term = static_cast<__int128>(v[i]) * static_cast<__int128>(f[i]) % prime;
            if (term < 0) term += prime;
            sum = (sum + static_cast<unsigned __int128>(term)) % prime;
        }
        return static_cast<uint64_t>(sum);
    };
    std::mt19937_64 random(51);
    const int64_t edge = (int64_t{1} << 51) - 1;
    for (const Primes& primes : primeSets) {
        for (uint32_t count : {0u, 1u, 7u, 15u, 16u, 17u, 255u, 4096u + 9u, 40000u}) {
            for (bool shared : {true, false}) {
                // Shared factors lie below both primes.
                const uint64_t firstPrime = primes.first, secondPrime = shared ? primes.first : primes.second;
                std::vector<int64_t> a(count), b(count);
                std::vector<uint64_t> fa(count), fb(count);
                std::vector<double> heldA(count), heldB(count);
                for (uint32_t i = 0; i < count; ++i) {
                    const unsigned kind = random() % 4;
                    a[i] = kind == 0   ? edge
                           : kind == 1 ? -edge
                                       : static_cast<int64_t>(random() % (2 * edge + 1)) - edge;
                    b[i] = static_cast<int64_t>(random() % (1u << 20)) - (1 << 19);
                    fa[i] = i % 3 == 0 ? firstPrime - 1 - random() % 4 : random() % firstPrime;
                    fb[i] = shared ? fa[i] : (i % 5 == 0 ? secondPrime - 1 : random() % secondPrime);
                    // What rounding to the nearest whole number leaves: v + 1.5 * 2^52.
                    heldA[i] = static_cast<double>(a[i]) + 6755399441055744.0;
                    heldB[i] = static_cast<double>(b[i]) + 6755399441055744.0;
                }
                const uint64_t* second = shared ? fa.data() : fb.data();
                std::string where = std::to_string(primes.second);
                where += shared ? " shared " : " apart ";
                FftShiftedPairSum whole(firstPrime, secondPrime), pieces(firstPrime, secondPrime);
                whole.Add(heldA.data(), heldB.data(), fa.data(), second, count);
                EXPECT_EQ(whole.First(), plain(a, fa, firstPrime)) << where << count;
                EXPECT_EQ(whole.Second(), plain(b, fb, secondPrime)) << where << count;
                for (uint32_t at = 0; at < count;) {
                    const uint32_t now = std::min<uint32_t>(count - at, 1 + at % 700);
                    pieces.Add(heldA.data() + at, heldB.data() + at, fa.data() + at, second + at, now);
                    at += now;
                    if (at % 3 == 0) (void)pieces.First();
                }
                EXPECT_EQ(pieces.First(), plain(a, fa, firstPrime)) << where << count;
                EXPECT_EQ(pieces.Second(), plain(b, fb, secondPrime)) << where << count;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FftImageSumPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Portable" : "Wide"; });

}  // namespace
