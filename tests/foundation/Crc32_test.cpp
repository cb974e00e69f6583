// Pins both CRC-32 forms on the published check values: the resume checksum in qorv.ini
// and the library's restore files must stay readable across versions.
#include "foundation/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const unsigned char* bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

TEST(Crc32, KnownVectorsInBothForms) {
    struct Case {
        const char* text;
        uint32_t finished;
        uint32_t raw;
    } cases[] = {
        {"123456789", 0xCBF43926u, 0x340BC6D9u},
        {"abc", 0x352441C2u, 0xCADBBE3Du},
        {"a", 0xE8B7BE43u, 0x174841BCu},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0xBEB05CC6u},
    };
    for (const auto& c : cases) {
        int len = static_cast<int>(std::strlen(c.text));
        EXPECT_EQ(Crc32(bytes(c.text), len), c.finished) << c.text;
        EXPECT_EQ(Crc32NoComplement(bytes(c.text), len), c.raw) << c.text;
    }
}

TEST(Crc32, SignedViewOfTheChecksumValues) {
    // qorv.ini stores the checksum as a signed 32-bit decimal.
    EXPECT_EQ(static_cast<int32_t>(Crc32(bytes("123456789"), 9)), -873187034);
    EXPECT_EQ(static_cast<int32_t>(Crc32(bytes("abc"), 3)), 891568578);
}

TEST(Crc32, EmptyNullAndNegativeLengths) {
    EXPECT_EQ(Crc32(nullptr, 5), 0u);
    EXPECT_EQ(Crc32(bytes("abc"), 0), 0u);
    EXPECT_EQ(Crc32(bytes("abc"), -1), 0u);
    EXPECT_EQ(Crc32NoComplement(nullptr, 3), kCrc32Start);
    EXPECT_EQ(Crc32NoComplement(bytes("abc"), 0), kCrc32Start);
    EXPECT_EQ(Crc32Update(0x12345678u, nullptr, 10), 0x12345678u);
}

TEST(Crc32, PiecewiseUpdateEqualsOneRun) {
    // The restore files feed their lines one at a time.
    std::string text = "Expr=3*2^5+1\r\nType=1\r\nResidue=abc\\\r\ndef\r\n";
    uint32_t reg = kCrc32Start;
    for (size_t at = 0; at < text.size(); at += 7)
        reg = Crc32Update(reg, bytes(text.c_str()) + at, std::min<size_t>(7, text.size() - at));
    EXPECT_EQ(reg, Crc32NoComplement(bytes(text.c_str()), static_cast<int>(text.size())));
    EXPECT_EQ(~reg, Crc32(bytes(text.c_str()), static_cast<int>(text.size())));
}

TEST(Crc32, TableEntries) {
    EXPECT_EQ(Crc32TableEntry(0), 0u);
    EXPECT_EQ(Crc32TableEntry(1), 0x77073096u);
    EXPECT_EQ(Crc32TableEntry(255), 0x2D02EF8Du);
}

}  // namespace
