// String: growth and copy geometry, appending, slicing, the signed-byte order and the
// Boolean comparisons, plus the guard against lengths that wrap 32 bits.
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Tests String through its open fields data, length, capacity and growBy, so the buffer geometry
// is checked along with the text. Text copies exactly length bytes, which keeps an embedded NUL
// visible, and ExpectTerminated checks the buffer after operations that build or change a string.
// The expected capacities come from a first buffer of 64 bytes and one growth step of 256, giving
// 320. Some tests write length or single bytes directly to set up states such as a NUL inside the
// text.
std::string Text(const String& s) { return std::string(s.data, s.length); }

// The invariant every operation must keep.
void ExpectTerminated(const String& s) {
    // A capacity that is too small returns from this helper here, before data[length] is read past
    // the buffer; the calling test still goes on.
    ASSERT_GE(s.capacity, s.length + 1);
    EXPECT_EQ(s.data[s.length], '\0');
}

TEST(String, ConstructionAndGrowth) {
    const String empty;
    const String fromNull(nullptr);
    const String fromEmpty("");
    for (const String* s : {&empty, &fromNull, &fromEmpty}) {
        EXPECT_EQ(s->length, 0u);
        EXPECT_EQ(s->capacity, 64u);
        EXPECT_EQ(s->growBy, 256);
        ExpectTerminated(*s);
    }

    // 63 characters and the terminator fill 64 bytes exactly. One more character needs 65, which
    // forces a growth step: 64 + 256 = 320.
    const std::string chars63(63, 'a');
    String s(chars63.c_str());
    EXPECT_EQ(s.capacity, 64u);
    s += String("b");
    EXPECT_EQ(s.capacity, 320u);
    EXPECT_EQ(Text(s), chars63 + "b");
    ExpectTerminated(s);

    EXPECT_EQ(String(std::string(64, 'c').c_str()).capacity, 320u);
}

TEST(String, CopyAndAssignmentGeometry) {
    String big(std::string(100, 'x').c_str());   // capacity 320
    // Differs from the default 256, so a copied growBy can be told from a default one.
    big.growBy = 16;
    const String small("short");                 // capacity 64

    String copy(big);
    EXPECT_EQ(copy.capacity, 320u);
    EXPECT_EQ(copy.growBy, 16);
    EXPECT_EQ(Text(copy), Text(big));
    ExpectTerminated(copy);

    String target(big);
    target = small;  // larger own buffer is kept, with its own growBy
    EXPECT_EQ(target.capacity, 320u);
    EXPECT_EQ(target.growBy, 16);
    EXPECT_EQ(Text(target), "short");
    ExpectTerminated(target);

    String narrow("n");
    narrow.growBy = 8;
    // 100 characters and the terminator do not fit in 64 bytes. Growing in steps of its own 8
    // would give 104, so 320 shows that the capacity came from big.
    narrow = big;  // smaller buffer takes the source's geometry
    EXPECT_EQ(narrow.capacity, 320u);
    EXPECT_EQ(narrow.growBy, 16);
    EXPECT_EQ(Text(narrow), std::string(100, 'x'));
    ExpectTerminated(narrow);

    String self("same");
    String& alias = self;
    self = alias;
    EXPECT_EQ(Text(self), "same");
    EXPECT_EQ(self.capacity, 64u);
}

TEST(String, Appending) {
    String s("abc");
    // Source and target are one object, so the count of bytes to copy must not follow length as it
    // changes. Six characters still fit the first buffer, so nothing moves here.
    s += s;
    EXPECT_EQ(Text(s), "abcabc");
    ExpectTerminated(s);

    s += String("");
    s += String(nullptr);
    EXPECT_EQ(Text(s), "abcabc");

    // Appending itself across a growth, where the old buffer is freed by Reserve.
    String grown(std::string(40, 'g').c_str());
    // 80 characters and the terminator need 81 bytes, so the buffer moves while it is also the
    // source. A source pointer taken before the growth would dangle.
    grown += grown;
    EXPECT_EQ(Text(grown), std::string(80, 'g'));
    EXPECT_EQ(grown.capacity, 320u);
    ExpectTerminated(grown);

    const String left("left");
    const String sum = left + String("right");
    EXPECT_EQ(Text(sum), "leftright");
    EXPECT_EQ(Text(left), "left");
    ExpectTerminated(sum);
}

// Lengths whose sum passes 32 bits must throw rather than reserve a wrapped, small size.
TEST(String, AppendRefusesAWrappedLength) {
    String s("abc");
    const uint32_t realLength = s.length;
    // Adding 10 to this wraps to 5, which would seem to fit the 64-byte buffer and let the copy
    // run far outside it.
    s.length = UINT32_MAX - 4;  // a length a caller could only reach by a bug
    EXPECT_THROW(s += String("0123456789"), std::length_error);
    EXPECT_EQ(s.capacity, 64u);
    // Brings length back in line with the 3 characters really held before s is destroyed.
    s.length = realLength;
}

TEST(String, MidLeftRight) {
    const String digits("0123456789");
    struct Case { const char* what; String result; const char* expected; };
    // Mid takes a start and an exclusive end, not a count: Mid(2, 5) gives characters 2, 3 and 4.
    // The -2 arrives as 4294967294 yet must act as 0, while a start of 12 is simply past the end
    // and gives an empty string. Right must limit its count before subtracting, since 10 -
    // UINT32_MAX wraps to 11.
    const Case cases[] = {
        {"Mid(2,5)", digits.Mid(2, 5), "234"},
        {"Mid(5,3)", digits.Mid(5, 3), ""},
        {"Mid(4,4)", digits.Mid(4, 4), ""},
        {"Mid(-2,3)", digits.Mid(static_cast<uint32_t>(-2), 3), "012"},
        {"Mid(0,1000)", digits.Mid(0, 1000), "0123456789"},
        {"Mid(12,20)", digits.Mid(12, 20), ""},
        {"Left(3)", digits.Left(3), "012"},
        {"Left(0)", digits.Left(0), ""},
        {"Left(50)", digits.Left(50), "0123456789"},
        {"Right(3)", digits.Right(3), "789"},
        {"Right(10)", digits.Right(10), "0123456789"},
        {"Right(20)", digits.Right(20), "0123456789"},
        {"Right(max)", digits.Right(UINT32_MAX), "0123456789"},
        {"Right(0)", digits.Right(0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Text(c.result), c.expected);
        EXPECT_EQ(c.result.growBy, 256);
        ExpectTerminated(c.result);
    }

    String withNul("0123456789");
    withNul.data[4] = '\0';
    // The range covers indexes 2 to 7, but the result ends at the NUL at index 4, so its length is
    // 2 and not 6.
    const String cut = withNul.Mid(2, 8);
    EXPECT_EQ(cut.length, 2u);
    EXPECT_EQ(Text(cut), "23");
    ExpectTerminated(cut);
}

TEST(String, CompareOrder) {
    struct Case { const char* a; const char* b; int32_t expected; };
    // As signed bytes, 0xE9 is -23, below both 'A' (65) and the terminating 0, which is why a
    // string ending in it sorts before its prefix. 0x80 is -128 and 0xFF is -1. Results are
    // exactly -1, 0 or 1, not byte differences.
    const Case cases[] = {
        {"abc", "abc", 0},
        {"", "", 0},
        {"\xE9", "A", -1},       // high bytes are negative
        {"A", "\xE9", 1},
        {"ab\xE9", "ab", -1},    // sorts before its own prefix
        {"abc", "ab", 1},
        {"ab", "abc", -1},
        {"abc", "abd", -1},
        {"\x80", "\xFF", -1},
        {"\x7F", "\x80", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        EXPECT_EQ(String(c.a).Compare(String(c.b)), c.expected);
    }
}

// Comparison stops at the first NUL even when length says more.
TEST(String, CompareIgnoresBytesAfterAnEmbeddedNul) {
    String s("abXcd");
    s.data[2] = '\0';
    EXPECT_EQ(s.Compare(String("ab")), 0);
    EXPECT_TRUE((s == "ab").IsTrue());
}

TEST(String, CaseFoldingTouchesOnlyAsciiLetters) {
    struct Case { const char* a; const char* b; int32_t expected; };
    // '{' is 123 and '[' is 91, just 32 apart like a letter pair, so folding without a range check
    // would make them equal. The same holds for 0xE4 and 0xC4, which compare as -28 and -60.
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"aBc", "AbC", 0},
        {"\xE4", "\xC4", 1},     // only a-z are folded
        {"a{", "A[", 1},          // '{' is not a letter
        {"abc", "ABD", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        const String a(c.a), b(c.b);
        EXPECT_EQ(a.CompareNoCase(b), c.expected);
        EXPECT_EQ(Text(a), c.a);  // the operands are not changed
        EXPECT_EQ(Text(b), c.b);
    }

    // '`' and '{' are the direct neighbours of 'a' and 'z', so a range that is off by one at
    // either end shows up here.
    String s("az{`@\xE4z");
    s.MakeUpper();
    EXPECT_EQ(Text(s), "AZ{`@\xE4Z");

    String partial("abc");
    partial.length = 2;  // only the first length bytes change
    partial.MakeUpper();
    // Reads 3 bytes, one past length, to see that the 'c' was left alone; Text would stop after
    // two.
    EXPECT_EQ(std::string(partial.data, 3), "ABc");
}

TEST(String, EqualityYieldsBooleanValues) {
    const String abc("abc");
    struct Case { const char* what; Boolean result; int32_t expected; };
    // True is stored as -1 and false as 0, so the number itself is checked. A null text compares
    // equal to an empty string.
    const Case cases[] = {
        {"== same", abc == String("abc"), -1},
        {"== other", abc == String("abd"), 0},
        {"== text", abc == "abc", -1},
        {"== prefix text", abc == "ab", 0},
        {"!= same", abc != String("abc"), 0},
        {"!= other", abc != String("x"), -1},
        {"!= text", abc != "abcd", -1},
        {"empty == null", String() == static_cast<const char*>(nullptr), -1},
        {"empty != null", String("") != static_cast<const char*>(nullptr), 0},
        {"text == null", abc == static_cast<const char*>(nullptr), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result.value, c.expected);
    }
}

TEST(String, SafeStrLen) {
    EXPECT_EQ(SafeStrLen(nullptr), 0);
    EXPECT_EQ(SafeStrLen(""), 0);
    EXPECT_EQ(SafeStrLen("abc\0def"), 3);
}

// Other code writes through At and data and then sets length itself.
TEST(String, FilledThroughAt) {
    String s;
    const char text[] = "written one by one, past the first buffer of sixty-four bytes......";
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    // The text has 67 characters, so At(64) has to grow the buffer. The bytes already written must
    // survive that although length is set only after the loop, and the pointer is fetched anew for
    // each character because growth can move the buffer.
    for (uint32_t i = 0; i < n; ++i) *s.At(i) = text[i];
    *s.At(n) = '\0';
    s.length = n;
    EXPECT_EQ(s.capacity, 320u);
    EXPECT_EQ(Text(s), text);
    const String copy(s);
    EXPECT_EQ(Text(copy), text);
    ExpectTerminated(copy);
}

}  // namespace
