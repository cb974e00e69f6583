// The readers refuse numbers beyond kLargestTestableBits as numbers no test can take: the
// library's FFT kit must hold to that figure, at every bit adjustment a test may ask for.
#include "foundation/TestableSize.h"

#include <gtest/gtest.h>

#include <cmath>

#include "prplib/FftChoice.h"
#include "prplib/FftShape.h"

namespace {

TEST(TestableSize, NoProductOrSetUpOfTheKitTakesMoreBits) {
    // Bit adjustment levels -1, 1 and 2, and none.
    for (double adjust : {0.3, 0.0, -0.3, -0.6}) {
        SCOPED_TRACE(adjust);
        FftShape shape;
        EXPECT_FALSE(ChooseFftShape(kLargestTestableBits + 1, adjust, 0, shape));
        EXPECT_LE(LargestFftCapacity(adjust) + 64.0, static_cast<double>(kLargestTestableBits));
    }
    // And the figure is the set-up's own bound at the lowest adjustment, which the longest
    // zero-padded product stays within.
    EXPECT_EQ(static_cast<uint64_t>(std::ceil(LargestFftCapacity(-0.6) + 64.0)), kLargestTestableBits);
    FftShape shape;
    ASSERT_TRUE(ChooseFftShape(249561071, 0.0, 0, shape));
    EXPECT_EQ(shape.length, kFftShapeMaxLength);
}

}  // namespace
