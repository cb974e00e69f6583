// PNG screenshots: what is written decodes with another PNG reader (FLTK's, over libpng)
// to the same pixels; every chunk carries a correct CRC; impossible sizes and unwritable
// paths are refused without leaving a temporary file behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <FL/Fl_PNG_Image.H>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/fltk/PngWriter.h"

namespace {

// Rows are packed at three bytes a pixel, with no padding. The casts wrap at 256, so x = 37 gives
// red 259 - 256 = 3. Red follows x, green follows y and blue mixes both, so swapped channels or
// shifted rows show up as a mismatch.
std::vector<uint8_t> gradient(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 13);
            p[2] = static_cast<uint8_t>((x ^ y) * 3);
        }
    }
    return rgb;
}

// PNG stores numbers with the highest byte first; building the value by shifts works on any host.
// The cast comes before the shift because a first byte of 0x80 or more would otherwise reach the
// sign bit of an int.
uint32_t bigEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The process id keeps test runs going on at the same time apart. Calls within one process share
// the folder, and a later call makes it again after a remove_all.
std::string tempDir() {
    std::string dir = std::filesystem::temp_directory_path() / ("png_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

TEST(PngWriter, AnotherReaderDecodesTheSamePixels) {
    // Rows of 3, 111 and 900 bytes: the first two are not multiples of four, so row padding would
    // be noticed.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {37, 5}, {300, 41}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<uint8_t> rgb = gradient(w, h);
        const std::string dir = tempDir();
        const std::string path = dir + "/shot.png";
        ASSERT_TRUE(ui::fltk::WritePng(path, w, h, rgb.data()));
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
        Fl_PNG_Image image(path.c_str());
        ASSERT_EQ(image.fail(), 0);
        ASSERT_EQ(image.w(), w);
        ASSERT_EQ(image.h(), h);
        // Size and depth are asserted first because the comparison below reads rgb.size() bytes
        // from the decoded image.
        ASSERT_EQ(image.d(), 3);
        const uint8_t* decoded = reinterpret_cast<const uint8_t*>(image.data()[0]);
        EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + rgb.size()), rgb);
        std::filesystem::remove_all(dir);
    }
}

TEST(PngWriter, ChunksCarryTheirCrc) {
    std::vector<uint8_t> rgb = gradient(9, 4);
    std::vector<uint8_t> png = ui::fltk::EncodePng(9, 4, rgb.data());
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    std::vector<std::string> types;
    size_t at = 8;
    // A chunk is length (4), type (4), data and CRC (4), hence the 12. For IHDR with 13 data bytes
    // at 8, the CRC sits at 29 and the next chunk starts at 33.
    while (at + 12 <= png.size()) {
        uint32_t len = bigEndian(&png[at]);
        ASSERT_LE(at + 12 + len, png.size());
        uLong crc = crc32(0L, Z_NULL, 0);
        // The CRC covers type and data but not the length field.
        crc = crc32(crc, &png[at + 4], 4 + len);
        EXPECT_EQ(bigEndian(&png[at + 8 + len]), static_cast<uint32_t>(crc));
        types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(PngWriter, RefusesWhatCannotBeWritten) {
    std::vector<uint8_t> rgb = gradient(4, 4);
    EXPECT_TRUE(ui::fltk::EncodePng(0, 4, rgb.data()).empty());
    EXPECT_TRUE(ui::fltk::EncodePng(4, -1, rgb.data()).empty());
    // The buffer holds only 4 x 4 pixels, so the width must be refused before any pixel is read.
    EXPECT_TRUE(ui::fltk::EncodePng(100000, 4, rgb.data()).empty());
    EXPECT_TRUE(ui::fltk::EncodePng(4, 4, nullptr).empty());
    const std::string missing = tempDir() + "/no/such/folder/shot.png";
    EXPECT_FALSE(ui::fltk::WritePng(missing, 4, 4, rgb.data()));
    EXPECT_FALSE(std::filesystem::exists(missing + ".tmp"));
}
