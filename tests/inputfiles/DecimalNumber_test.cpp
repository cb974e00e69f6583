// The readers' whole-number text against the C library's own "%.0f" (round half to even), for
// halves, near-halves, signs and magnitudes up to where a double still holds every whole number.
#include "inputfiles/DecimalNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string PrintfWhole(double v) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

TEST(FormatWhole, WritesWhatPercentDotZeroFWrites) {
    const struct {
        double value;
        std::string text;
    } cases[] = {
        {0.5, "0"},   {1.5, "2"},   {2.5, "2"},     {3.5, "4"},   {4.5, "4"},
        {-0.5, "-0"}, {-1.5, "-2"}, {-2.5, "-2"},   {-0.4, "-0"}, {0.49999999999999994, "0"},
        {2.5000000000000004, "3"},  {1e15 + 0.5, "1000000000000000"}, {4503599627370495.5, "4503599627370496"},
        {9007199254740993.0, "9007199254740992"},  {1e300, PrintfWhole(1e300)},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatWhole(c.value), c.text) << c.value;
}

TEST(FormatWhole, AgreesWithTheCLibraryOnRandomValues) {
    std::mt19937_64 rng(20270104);
    std::uniform_int_distribution<int64_t> whole(-(int64_t{1} << 52), int64_t{1} << 52);
    std::uniform_int_distribution<int> shift(0, 52);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int i = 0; i < 100000; ++i) {
        const double base = std::ldexp(static_cast<double>(whole(rng)), -shift(rng));
        double v = base;
        switch (kind(rng)) {
            case 0: v = std::trunc(base) + 0.5; break;              // a half
            case 1: v = std::nextafter(std::trunc(base) + 0.5, 0.0); break;  // just below a half
            case 2: v = std::nextafter(std::trunc(base) + 0.5, 1e300); break;
            default: break;
        }
        ASSERT_EQ(FormatWhole(v), PrintfWhole(v)) << std::hexfloat << v;
    }
}

}  // namespace
