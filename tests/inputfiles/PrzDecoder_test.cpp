// The PrZ bit-stream decoder and the sub-header layouts: code widths and escapes, the stop at
// the count, truncated streams, 64-bit escape gaps and wide codes, and the Fermfact text.
#include "inputfiles/PrzDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PrzTestSupport.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/PrzFormat.h"

namespace {

// A stream holding bytes, positioned at its start.
FILE* StreamOf(const std::string& bytes) {
    // The caller owns the stream and closes it, and a tmpfile disappears on close. The rewind is
    // needed because the write leaves the position at the end, and because C wants a reposition
    // between writing and reading one stream.
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// firstLine is the buffer as PrzDecoderInit left it, and lines holds one entry for each
// PrzDecodeNext call that succeeded.
struct Decoded {
    std::string firstLine;
    std::vector<std::string> lines;
};

// The code byte is split as in a PrZ header: the low five bits plus 3 give the width W, the top
// three bits the escape number E. So 0x21 means W = 4, E = 1.
Decoded Decode(unsigned char code, const std::string& stream, uint64_t first, uint32_t count,
               bool stepBy2 = false, bool twoValues = false, uint32_t second = 0) {
    Decoded out;
    FILE* f = StreamOf(stream);
    PrzDecoder d;
    // The marker text shows whether PrzDecoderInit wrote a first line or left the buffer alone.
    char line[kPrzLineSize] = "untouched";
    EXPECT_EQ(PrzDecoderInit(d, (code & 0x1F) + 3, code >> 5, first, second, count, line, stepBy2,
                             twoValues),
              twoValues);
    out.firstLine = line;
    while (out.lines.size() < 1000000 && PrzDecodeNext(d, f, line, false)) out.lines.push_back(line);
    std::fclose(f);
    return out;
}

// A plain code c is a gap of c + 1. The plain codes number B = 2^W - 1 - E, here 14, and the
// highest code adds B to the gap that follows. So 2, 3 and 15, 0 give gaps 3, 4 and 14 + 1 = 15:
// 100, 103, 107, 122. The count includes the first value, so count 4 yields three lines.
TEST(PrzDecoder, CodesEscapesAndCount) {
    const std::string stream("\x32\x0F", 2);  // codes 2, 3, 15, 0 at W = 4
    struct Case {
        const char* name;
        uint32_t count;
        bool stepBy2;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain and escape gaps", 4, false, {"103", "107", "122"}},
        {"gaps in steps of 2", 4, true, {"106", "114", "144"}},
        {"count 3 stops after two", 3, false, {"103", "107"}},
        {"count 1 yields nothing after the first", 1, false, {}},
        {"count 0 yields nothing", 0, false, {}},
        {"a large count ends with the stream", 1000, false, {"103", "107", "122"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(0x21, stream, 100, c.count, c.stepBy2).lines, c.lines);
    }
}

// The second number takes no part in the gaps: 5000 is repeated unchanged after each decoded
// value, and also in the first line.
TEST(PrzDecoder, TwoValuesWriteTheFixedSecondNumber) {
    Decoded d = Decode(0x21, std::string("\x32\x0F", 2), 100, 4, false, true, 5000);
    EXPECT_EQ(d.firstLine, "100 5000");
    EXPECT_EQ(d.lines, (std::vector<std::string>{"103 5000", "107 5000", "122 5000"}));
    EXPECT_EQ(Decode(0x21, "\x32", 100, 4).firstLine, "untouched") << "one value: no first line";
}

TEST(PrzDecoder, StreamEndingInsideACodeOrAfterAnEscape) {
    // W = 12: one and a half bytes per code.
    const unsigned char w12 = 12 - 3;
    // Two codes of 12 bits fill three bytes. Two bytes keep code 4 (gap 5) and four bits of the
    // next code, which must not become a value.
    EXPECT_EQ(Decode(w12, PackCodes({4, 9}, 12).substr(0, 2), 0, 10).lines,
              (std::vector<std::string>{"5"}))
        << "the second code is cut";
    // W = 4, E = 1: code 15 is an escape whose plain code never comes.
    EXPECT_EQ(Decode(0x21, PackCodes({0, 15}, 4), 0, 10).lines, (std::vector<std::string>{"1"}));
}

// Code byte 0xFB splits into 27 + 3 = 30 and 7. The gap is 8 * (2^30 - 8) + 1 = 8589934529; a sum
// kept in 32 bits would lose 2^32 of it.
TEST(PrzDecoder, WideCodesKeepEscapeGapsIn64Bits) {
    // W = 30, E = 7: B = 2^30 - 8; the lowest escape adds 8B, which passes 2^32.
    const uint64_t b30 = (uint64_t{1} << 30) - 8;
    Decoded d = Decode(0xFB, PackCodes({b30, 0}, 30), 1000, 10);
    EXPECT_EQ(d.lines, (std::vector<std::string>{std::to_string(1000 + 8589934529ull)}));
    // W = 34 (code byte bits 0-4 = 31), E = 0: the largest code is an escape adding B.
    const uint64_t b34 = (uint64_t{1} << 34) - 1;
    // Code B - 1 is the largest plain one and gives a gap of B. Then the escape adds B and code 5
    // adds 6, which ends at 2B + 6.
    Decoded wide = Decode(31, PackCodes({b34 - 1, b34, 5}, 34), 0, 10);
    EXPECT_EQ(wide.lines, (std::vector<std::string>{std::to_string(b34), std::to_string(2 * b34 + 6)}));
    // The value wraps modulo 2^64.
    EXPECT_EQ(Decode(0x21, PackCodes({1}, 4), 18446744073709551615ull, 2).lines,
              (std::vector<std::string>{"1"}));
}

TEST(PrzDecoder, BlockBoundariesDoNotChangeTheOutput) {
    // More bytes than one read-ahead block: every gap is 1 (code 0 at W = 8).
    const size_t n = PrzDecoder::kBlockSize * 2 + 17;
    // The count is n + 1 because the first value, 0, is counted as well. The 17 extra bytes leave
    // a last block that is only partly filled.
    Decoded d = Decode(8 - 3, std::string(n, '\0'), 0, static_cast<uint32_t>(n + 1));
    ASSERT_EQ(d.lines.size(), n);
    EXPECT_EQ(d.lines.back(), std::to_string(n));
}

TEST(PrzFormat, FermfactSubHeaderIs36BytesAndMakesItsText) {
    // The one byte after the sub-header gives a constructor that reads too far something to
    // consume, which the ftell check would show: 16 + 36 = 52.
    std::string bytes = PrzHeaderBytes(0x21, 0x02, 7) + PrzFermfactSub(3, 1000, 2, 99, 123456789) + "\x01";
    FILE* f = StreamOf(bytes);
    PrzHeader header;
    header.Read(f);
    PrzFermfactHeader sub(f, header.Count());
    EXPECT_STREQ(sub.HeaderText(),
                 "ABCD $a*2^1000+1 [3] // FFact {prime,123456789}{vals,7}{k,2,99){n,1000,1000}");
    EXPECT_EQ(sub.FirstValue(), 3u);
    EXPECT_EQ(sub.GetCount(), 7u);
    EXPECT_EQ(sub.FixedN(), 0u);
    EXPECT_EQ(std::ftell(f), 52) << "the code stream starts at byte 52";
    std::fclose(f);
}

// This text names neither n nor the first value in ABCD form, so both come from the binary fields.
// The Fermfact kind instead writes n into its template and reports FixedN 0.
TEST(PrzFormat, NewPGenSubHeaderGivesItsFixedN) {
    FILE* f = StreamOf(PrzNewPGenSub(3, 1000, 9, "1000000:T:0:2:3"));
    PrzNewPGenHeader sub(f, 3);
    EXPECT_EQ(sub.FixedN(), 1000u);
    EXPECT_EQ(sub.FirstValue(), 3u);
    EXPECT_STREQ(sub.HeaderText(), "1000000:T:0:2:3");
    std::fclose(f);
}

TEST(PrzFormat, TruncatedOrUnterminatedSubHeadersThrow) {
    // Each entry breaks one rule: a text limit passed by one character, a missing NUL, or a cut
    // inside a fixed field. Cutting Fermfact at 30 of 36 bytes falls in its last field, which
    // starts at byte 28.
    struct Case {
        const char* name;
        std::string bytes;
        int kind;  // 0 generic, 1 Fermfact, 2 APSieve, 3 NewPGen
    } cases[] = {
        {"generic text without NUL", LittleEndian(5, 8) + "ABCD $a [5]", 0},
        {"generic text over 49998 characters", LittleEndian(5, 8) + std::string(49999, 'x') + '\0', 0},
        {"first value cut", LittleEndian(5, 8).substr(0, 5), 0},
        {"Fermfact cut in its fields", PrzFermfactSub(3, 1000, 2, 99, 5).substr(0, 30), 1},
        {"APSieve text over 4999 characters", PrzApSieveSub(1, 2, 3, std::string(5000, 'x')), 2},
        {"NewPGen cut before its text", PrzNewPGenSub(3, 1000, 9, "").substr(0, 14), 3},
        {"NewPGen text without NUL", LittleEndian(3, 8) + LittleEndian(1, 4) + LittleEndian(1, 8) + "1:T", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = StreamOf(c.bytes);
        try {
            switch (c.kind) {
                case 0: PrzAbcdHeader(f, 1); break;
                case 1: PrzFermfactHeader(f, 1); break;
                case 2: PrzApSieveHeader(f, 1); break;
                default: PrzNewPGenHeader(f, 1); break;
            }
            ADD_FAILURE() << "no throw";
        } catch (const ReaderError& e) {
            EXPECT_STREQ(e.what(), kPrzNotValid);
        }
        // The stream still belongs to the test after a constructor has thrown, so a header must
        // not close it on failure.
        std::fclose(f);
    }
    // Exactly 49998 characters are allowed.
    FILE* f = StreamOf(LittleEndian(5, 8) + std::string(49998, 'x') + '\0');
    // The temporary header lives until the end of the full expression, so its text is still there
    // while the string copies it.
    EXPECT_EQ(std::string(PrzAbcdHeader(f, 1).HeaderText()).size(), 49998u);
    std::fclose(f);
}

TEST(PrzFormat, HeaderFieldsAndUsableCodes) {
    PrzHeader h;
    // Four different count bytes make a wrong byte order visible.
    std::string bytes = PrzHeaderBytes(0x21, 0x09, 0x01020304);
    std::copy(bytes.begin(), bytes.end(), h.bytes);
    EXPECT_EQ(h.CodeWidth(), 4);
    EXPECT_EQ(h.EscapeCount(), 1);
    EXPECT_EQ(h.Flags(), 0x09u);
    EXPECT_EQ(h.Count(), 0x01020304u);
    EXPECT_TRUE(h.CodesUsable());
    h.bytes[5] = 0xE0;  // W = 3, E = 7: no plain code left
    EXPECT_FALSE(h.CodesUsable());
    h.bytes[5] = 0xC0;  // W = 3, E = 6: one plain code
    EXPECT_TRUE(h.CodesUsable());
}

}  // namespace
