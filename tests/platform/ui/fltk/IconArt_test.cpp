// The program's own icons: every icon the window and tray use is drawn, opaque in the middle
// and clear in the corners; the two alert faces differ from each other and from the normal
// icon, so the blink is visible; sizes out of range give nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/ui/fltk/IconArt.h"

namespace {

struct Pixel {
    int r, g, b, a;
};

Pixel at(const std::vector<uint8_t>& p, int size, int x, int y) {
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

int distance(const Pixel& a, const Pixel& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

}  // namespace

TEST(IconArt, EveryIconOfTheProgramIsDrawnWithAClearOutline) {
    for (int number : {128, 132, 133}) {
        for (int size : {16, 22, 32}) {
            SCOPED_TRACE("icon " + std::to_string(number) + " at " + std::to_string(size));
            std::vector<uint8_t> p = ui::fltk::PaintIcon(number, size);
            ASSERT_EQ(p.size(), static_cast<size_t>(size * size * 4));
            EXPECT_EQ(at(p, size, 0, 0).a, 0);
            EXPECT_EQ(at(p, size, size - 1, size - 1).a, 0);
            // Just inside the edge of the shape (left middle) and on the glyph or its ground.
            EXPECT_EQ(at(p, size, size / 2, size / 8).a, 255);
            EXPECT_EQ(at(p, size, size / 8 + 1, size / 2).a, 255);
        }
    }
}

TEST(IconArt, TheAlertFacesAndTheNormalIconLookDifferent) {
    constexpr int size = 32;
    std::vector<uint8_t> normal = ui::fltk::PaintIcon(128, size), alertA = ui::fltk::PaintIcon(132, size),
                         alertB = ui::fltk::PaintIcon(133, size);
    // A point of the ground beside the glyph.
    const int x = 8, y = 16;
    EXPECT_GT(distance(at(alertA, size, x, y), at(alertB, size, x, y)), 150);
    EXPECT_GT(distance(at(normal, size, x, y), at(alertA, size, x, y)), 150);
    // The glyph stands out from its ground (the "!" of an alert, the ring of the normal icon).
    EXPECT_GT(distance(at(alertA, size, 16, 10), at(alertA, size, x, y)), 150);
    EXPECT_GT(distance(at(normal, size, 15, 6), at(normal, size, 4, 16)), 150);
}

TEST(IconArt, UnknownNumbersAndBadSizes) {
    std::vector<uint8_t> tile = ui::fltk::PaintIcon(999, 16);
    ASSERT_EQ(tile.size(), 16u * 16u * 4u);
    Pixel middle = at(tile, 16, 8, 8);
    EXPECT_EQ(middle.a, 255);
    EXPECT_EQ(middle.r, middle.g);  // plain grey: a wrong number shows rather than vanishes
    EXPECT_TRUE(ui::fltk::PaintIcon(128, 0).empty());
    EXPECT_TRUE(ui::fltk::PaintIcon(128, -5).empty());
    EXPECT_TRUE(ui::fltk::PaintIcon(128, 257).empty());
}
