// The rounding run against the plain rounding it replaces, value by value: ties (to even), the
// edge of 2^51 from both sides (where the nearest integer leaves the rounder's binade), values
// beyond it, infinities and NaN, on both the scaled and the weighted road; each value in every
// lane, and the lanes' sums, magnitudes and round-off the same however the run is cut; on the
// AVX2 path and the portable one.
#include "prplib/FftRounding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "prplib/FftConvolver.h"

namespace {

constexpr double kEdge = 2251799813685248.0;  // 2^51

struct Rounded {
    double value;
    int64_t whole;  // 0 where beyond
    bool beyond;
};

const Rounded kCases[] = {
    {0.0, 0, false},
    {-0.0, 0, false},
    {0.4999, 0, false},
    {0.5, 0, false},
    {-0.5, 0, false},
    {1.5, 2, false},
    {2.5, 2, false},
    {-2.5, -2, false},
    {-3.5, -4, false},
    {12345.75, 12346, false},
    {-12345.25, -12345, false},
    {kEdge - 1.0, (int64_t{1} << 51) - 1, false},
    {kEdge - 0.5, int64_t{1} << 51, false},  // rounds up to 2^51, into the next binade
    {kEdge - 0.75, (int64_t{1} << 51) - 1, false},
    {-kEdge + 0.5, -(int64_t{1} << 51), false},
    {-kEdge + 1.0, -(int64_t{1} << 51) + 1, false},
    {kEdge, 0, true},
    {-kEdge, 0, true},
    {1e300, 0, true},
    {std::numeric_limits<double>::infinity(), 0, true},
    {-std::numeric_limits<double>::infinity(), 0, true},
    {std::numeric_limits<double>::quiet_NaN(), 0, true},
};

class FftRoundRunPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { FftRoundingForcePortable(GetParam()); }
    void TearDown() override { FftRoundingForcePortable(false); }
};

// Each case alone in a run of four ones, at each lane; `weight` 1 takes the scaled road
// (scale 1), others the weighted road with z = value / weight.
TEST_P(FftRoundRunPaths, RoundsEveryValueAsThePlainRoundingDoes) {
    for (const double weight : {1.0, 0.25}) {
        for (const Rounded& c : kCases) {
            for (uint32_t lane = 0; lane < 4; ++lane) {
                std::vector<double> z(4, 3.0), unweight(4, weight);
                z[lane] = c.value / weight;
                std::vector<int64_t> whole(4, 99);
                FftRoundingLanes lanes;
                FftRoundRun(z.data(), weight == 1.0 ? nullptr : unweight.data(), 1.0, 0, 4, whole.data(), lanes);
                SCOPED_TRACE(testing::Message() << "value " << c.value << " lane " << lane << " weight " << weight);
                EXPECT_EQ(whole[lane], c.whole);
                EXPECT_EQ(lanes.beyond, c.beyond);
                for (uint32_t other = 0; other < 4; ++other) {
                    const int64_t filler = weight == 1.0 ? 3 : 1;  // 3 * 0.25 rounds to 1
                    if (other != lane) {
                        EXPECT_EQ(whole[other], filler);
                    }
                }
                if (!c.beyond) {
                    EXPECT_EQ(lanes.worst[lane], std::fabs(c.value - static_cast<double>(c.whole)));
                }
            }
        }
    }
}

TEST_P(FftRoundRunPaths, LanesDoNotDependOnHowTheRunIsCut) {
    const uint32_t count = 2048 + 16;
    std::vector<double> z(count), unweight(count);
    for (uint32_t k = 0; k < count; ++k) {
        z[k] = std::sin(k * 0.37) * 1e9 + (k % 7) * 0.125;
        unweight[k] = 1.0 + (k % 5) * 0.0625;
    }
    for (const bool weighted : {false, true}) {
        const double* u = weighted ? unweight.data() : nullptr;
        const double scale = 1.0 / 3.0;
        std::vector<int64_t> once(count), cut(count);
        FftRoundingLanes whole, pieces;
        FftRoundRun(z.data(), u, scale, 0, count, once.data(), whole);
        for (uint32_t begin = 0; begin < count; begin += 2048)
            FftRoundRun(z.data(), u, scale, begin, std::min(begin + 2048, count), cut.data(), pieces);
        EXPECT_EQ(once, cut);
        // Against the plain lanes: the same sums in the same order.
        double sum[4] = {0, 0, 0, 0}, magnitude[4] = {0, 0, 0, 0}, worst[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < count; ++k) {
            const double scaled = z[k] * scale;
            const double value = weighted ? z[k] * unweight[k] : scaled;
            sum[k % 4] += scaled;
            magnitude[k % 4] += std::fabs(scaled);
            const double nearest = (value + kFftRounder) - kFftRounder;
            worst[k % 4] = std::fmax(worst[k % 4], std::fabs(value - nearest));
            EXPECT_EQ(once[k], static_cast<int64_t>(nearest)) << k;
        }
        for (unsigned lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(whole.sum[lane], sum[lane]);
            EXPECT_EQ(pieces.sum[lane], sum[lane]);
            EXPECT_EQ(whole.magnitude[lane], magnitude[lane]);
            EXPECT_EQ(pieces.worst[lane], worst[lane]);
        }
        EXPECT_FALSE(whole.beyond);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FftRoundRunPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Native"; });

}  // namespace
