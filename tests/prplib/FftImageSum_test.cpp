// The image sum on both paths against a plain modular sum: values at the edges of their
// range and of either sign, factors just below a prime near 2^54 (all four top-bit patterns),
// counts that end mid-step and sums long enough to fold the lanes; values as integers and
// as doubles.
#include "prplib/FftImageSum.h"

#include <gtest/gtest.h>

#include <random>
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

INSTANTIATE_TEST_SUITE_P(Paths, FftImageSumPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Portable" : "Wide"; });

}  // namespace
