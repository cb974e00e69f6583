// Tests of the frame header's wire bytes and of the line command texts, which the server
// and every client build rely on byte for byte.
#include "inputfiles/XferHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The bytes within each multi-byte field differ, so a swapped byte order or a shifted offset
// changes the comparison. The lengths start at 0 and 4, the reserved field at 8, the two flags at
// 10 and 11, and the name at 12.
TEST(XferHeaderTest, PacksEveryFieldLittleEndianAtItsOffset) {
    XferHeader h;
    h.nTextLen = 0x04030201;
    h.nDataLen = 0x0D0C0B0A;
    h.reserved = 0x1211;
    h.bCompressed = 1;
    h.bCanCompress = 0x7F;
    h.SetName("abc");

    unsigned char bytes[kXferHeaderSize];
    // The filler exposes any byte that Pack leaves unwritten, above all in the tail of the name
    // field.
    std::memset(bytes, 0xEE, sizeof bytes);
    h.Pack(bytes);
    const unsigned char expectedStart[] = {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D,
                                           0x11, 0x12, 0x01, 0x7F, 'a',  'b',  'c',  0x00};
    EXPECT_EQ(0, std::memcmp(bytes, expectedStart, sizeof expectedStart));
    for (size_t i = 16; i < kXferHeaderSize; ++i) EXPECT_EQ(bytes[i], 0) << "name byte " << i;

    const XferHeader back = XferHeader::Unpack(bytes);
    EXPECT_EQ(back.nTextLen, h.nTextLen);
    EXPECT_EQ(back.nDataLen, h.nDataLen);
    EXPECT_EQ(back.reserved, h.reserved);
    EXPECT_EQ(back.bCompressed, 1);
    EXPECT_EQ(back.bCanCompress, 0x7F);
    EXPECT_EQ(back.Name(), "abc");
}

// The name field is 56 bytes wide, but SetName stores at most 39 characters. A null name counts as
// an empty one.
TEST(XferHeaderTest, NameIsCutTo39CharactersAndZeroFilled) {
    const std::string sixty(60, 'n');
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {sixty.c_str(), std::string(39, 'n')},
        {"exactly", "exactly"},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        XferHeader h;
        // Old contents must not survive a shorter name, so the field starts full of 'x' and is
        // checked from the end of the text to its last byte.
        std::memset(h.szName, 'x', sizeof h.szName);
        h.SetName(c.name);
        EXPECT_EQ(h.Name(), c.expected);
        for (size_t i = c.expected.size(); i < kXferNameSize; ++i) ASSERT_EQ(h.szName[i], 0) << i;
    }

    // A peer's field without a NUL is read within its 56 bytes.
    unsigned char raw[kXferHeaderSize] = {};
    // Byte 12 is where the name starts. Filling the whole field leaves no NUL, so Name has to stop
    // at the field's width; the 39-character cut applies to SetName and not to reading.
    std::memset(raw + 12, 'z', kXferNameSize);
    EXPECT_EQ(XferHeader::Unpack(raw).Name(), std::string(56, 'z'));
}

// The bracketed 64-bit value is printed in two halves: the high one without leading zeros, the low
// one padded to eight digits. So 0x0123456789ABCDEF gives 1234567 and 89ABCDEF, and 0x1234 gives 0
// and 00001234, nine digits in all. Primes and composites share the PR command, and the C_ prefix
// tells them apart.
TEST(XferHeaderTest, LineCommandTexts) {
    const struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {LoginText("alice", true), "LI alice\nOP CompressionOK\nOP Proto_v_2_01\n"},
        {LoginText("bob", false), "LI bob\nOP NOCompression\nOP Proto_v_2_01\n"},
        {GetWorkLine(250), "GN 250\n"},
        {PrimeLine("3*2^100+1"), "PR 3*2^100+1\n"},
        {CompositeLine("5*2^100+1"), "PR C_5*2^100+1\n"},
        {CompositeLine("5*2^100+1", 0x0123456789ABCDEFull), "PR C_5*2^100+1 [123456789ABCDEF]\n"},
        {CompositeLine("7", 0xFFFFFFFF00000001ull), "PR C_7 [FFFFFFFF00000001]\n"},
        {CompositeLine("7", 0x1234), "PR C_7 [000001234]\n"},  // high half 0 prints as "0"
        {NotDoneLine("9*2^100+1"), "ND 9*2^100+1\n"},
        {LogoutLine("alice"), "LO alice\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
    EXPECT_EQ(sizeof kNoDataReply, 8u);  // "NoData\n" with its NUL is the reply's nTextLen
}

}  // namespace
