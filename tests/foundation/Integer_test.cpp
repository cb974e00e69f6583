// Integer: text conversion in every base, the arithmetic helpers (also at INT_MIN), the
// 32-bit-word remainder that names restore files, and value semantics of copies and moves.
#include "foundation/Integer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/CapturingSink.h"

namespace {

// Makes the next array allocation of this test program fail, to reach Itoa's failure path.
bool failNextArrayNew = false;

}  // namespace

// Replaces the array form for the whole test program. The flag is cleared before the throw, so
// exactly one allocation fails and the ones after it work again.
void* operator new[](std::size_t size) {
    if (failNextArrayNew) {
        failNextArrayNew = false;
        throw std::bad_alloc();
    }
    return ::operator new(size);
}
// The memory comes from the plain operator new above, so both array forms of delete must hand it
// to the plain operator delete.
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

// The tests compare these texts byte for byte, including the line end, so a change of wording in
// Integer has to be made here too.
const char kItoaBaseWarning[] =
    "Invalid base request in Integer::Itoa text conversion function, defaulting to base-10\n";
const char kItoaMemoryError[] = "Error allocating memory in Integer::Itoa text conversion function\n";
const char kAtoIBaseWarning[] =
    "Invalid base request in Integer::atoI text to Integer conversion function, defaulting to "
    "base-10, which will probably fail.\n";

// Itoa returns an array that the caller must free with delete[]. The unique_ptr does that after
// the text has been copied into the returned string.
std::string Text(const Integer& v, int base = 10) {
    std::unique_ptr<char[]> text(v.Itoa(base));
    return text.get();
}

Integer FromText(const char* text, int base = 10) {
    Integer v;
    // EXPECT is used because the ASSERT macros of GoogleTest can't be used in a function that
    // returns a value. After a failed read the test goes on with whatever v holds.
    EXPECT_EQ(v.atoI(text, base), 0) << text;
    return v;
}

// Digits of a non-negative value written out by hand, as an independent reference for Itoa.
std::string Reference(unsigned long long v, int base) {
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    // Digits come out lowest first and are put in front: 1000 in base 16 gives 8, then e, then 3,
    // so "3e8". Testing at the end of the loop makes 0 come out as "0" and not as an empty text.
    do {
        out.insert(out.begin(), digits[v % base]);
        v /= base;
    } while (v != 0);
    return out;
}

TEST(IntegerText, ItoaTable) {
    struct Case {
        int value;
        int base;
        const char* text;
    } cases[] = {
        {255, 16, "ff"}, {-12, 10, "-12"}, {35, 36, "z"},   {-255, 16, "-ff"},
        {0, 10, "0"},    {5, 2, "101"},    {-1, 36, "-1"},  {INT_MIN, 16, "-80000000"},
    };
    CapturingSink sink;
    for (const Case& c : cases) EXPECT_EQ(Text(Integer(c.value), c.base), c.text) << c.value;
    EXPECT_EQ(sink.Count(), 0u);
}

TEST(IntegerText, BadBaseIsReportedAndTenUsed) {
    // GMP's own text functions accept some bases outside 2 to 36, for instance negative ones for
    // upper-case digits, so -16 and 37 show that Integer does its own range check.
    for (int base : {1, 0, 37, -16}) {
        CapturingSink sink;
        EXPECT_EQ(Text(Integer(255), base), "255") << base;
        EXPECT_EQ(sink.Errors(), std::vector<std::string>{kItoaBaseWarning});

        sink.Clear();
        Integer v;
        EXPECT_EQ(v.atoI("123", base), 0);
        EXPECT_EQ(Text(v), "123");
        // With base 16 this would read as 26. The failure proves that base 10 is really used, and
        // the warning appears for this call as well, hence two of them below.
        EXPECT_EQ(v.atoI("1A", base), -1);  // hexadecimal text no longer reads
        EXPECT_EQ(sink.Errors(), (std::vector<std::string>{kAtoIBaseWarning, kAtoIBaseWarning}));
    }
}

TEST(IntegerText, AtoITable) {
    struct Case {
        const char* text;
        int base;
        int status;
        const char* value;  // decimal text after a successful read
    } cases[] = {
        {"1A", 16, 0, "26"},   {"1a", 16, 0, "26"}, {"-z", 36, 0, "-35"},  {"101", 2, 0, "5"},
        {"12x", 10, -1, ""},   {"ff", 10, -1, ""},  {"2", 2, -1, ""},      {"", 10, -1, ""},
        {"-", 10, -1, ""},     {nullptr, 10, -1, ""},
    };
    // Bad text is reported through the status -1 alone; the sink must stay empty even for a null
    // pointer, an empty text or a lone "-".
    CapturingSink sink;
    for (const Case& c : cases) {
        Integer v(7);
        EXPECT_EQ(v.atoI(c.text, c.base), c.status) << (c.text ? c.text : "(null)");
        if (c.status == 0) {
            EXPECT_EQ(Text(v), c.value);
        }
    }
    EXPECT_EQ(sink.Count(), 0u);
}

// Every base against hand-written digits, and large values of both signs through text and back.
TEST(IntegerText, EveryBaseRoundTrips) {
    Integer big;
    big.SetPower(10, 100);
    // Covers both signs and sizes from one machine word up to 10^200, far beyond a single limb.
    const Integer values[] = {big, big + (-12345), Integer(0) - big * big, Integer(INT_MAX)};
    for (int base = 2; base <= 36; ++base) {
        EXPECT_EQ(Text(Integer(INT_MAX), base), Reference(INT_MAX, base)) << base;
        const std::string digits = Reference(1000, base);
        EXPECT_EQ(Text(Integer(-1000), base), "-" + digits) << base;
        for (const Integer& v : values) {
            const std::string text = Text(v, base);
            EXPECT_EQ(text.find('+'), std::string::npos);
            for (char ch : text) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << text;
            // A round trip alone would miss an error that Itoa and atoI share, which is why the
            // comparisons with Reference above and the 10^100 check after the loops are needed.
            EXPECT_EQ(Text(FromText(text.c_str(), base), base), text) << base;
        }
    }
    EXPECT_EQ(Text(big), "1" + std::string(100, '0'));
}

TEST(IntegerText, AllocationFailureIsReportedAndThrownOn) {
    CapturingSink sink;
    Integer v(255);
    // Set after v and the sink are built, so that the next array allocation is the one inside
    // Itoa. It is cleared again below in case Itoa made none, or the failure would hit a later
    // test.
    failNextArrayNew = true;
    EXPECT_THROW(v.Itoa(16), std::bad_alloc);
    failNextArrayNew = false;
    EXPECT_EQ(sink.Errors(), std::vector<std::string>{kItoaMemoryError});
    EXPECT_EQ(Text(v, 16), "ff");
}

TEST(IntegerArithmetic, IntOperandsIncludingIntMin) {
    // INT_MIN has no positive counterpart in int, so the helpers can't simply negate the operand:
    // 5 - INT_MIN must give 5 + 2147483648 = 2147483653.
    EXPECT_EQ(Text(Integer(5) + INT_MIN), "-2147483643");
    EXPECT_EQ(Text(Integer(5) + INT_MAX), "2147483652");
    EXPECT_EQ(Text(Integer(5) + -7), "-2");
    EXPECT_EQ(Text(Integer(5) - INT_MIN), "2147483653");
    EXPECT_EQ(Text(Integer(5) - 7), "-2");
    EXPECT_EQ(Text(Integer(-5) - -7), "2");
    EXPECT_EQ(Text(Integer(INT_MIN)), "-2147483648");
}

TEST(IntegerArithmetic, IntegerOperandsAbsAndPower) {
    const Integer a = FromText("123456789012345678901234567890");
    const Integer b = FromText("-987654321098765432109876543210");
    EXPECT_EQ(Text(a + b), "-864197532086419753208641975320");
    EXPECT_EQ(Text(a - b), "1111111110111111111011111111100");
    EXPECT_EQ(Text(a * b), "-121932631137021795226185032733622923332237463801111263526900");
    EXPECT_EQ(Text(abs(Integer(-5))), "5");
    EXPECT_EQ(Text(abs(Integer(0))), "0");
    EXPECT_EQ(Text(abs(b)), "987654321098765432109876543210");
    EXPECT_EQ(Text(b), "-987654321098765432109876543210");  // abs leaves its argument alone

    struct Power {
        int b;
        uint32_t e;
        const char* value;
    } powers[] = {{-3, 3, "-27"}, {2, 100, "1267650600228229401496703205376"}, {0, 0, "1"},
                  {7, 0, "1"},    {-2, 64, "18446744073709551616"},             {0, 5, "0"}};
    for (const Power& p : powers) {
        // Starts from 99 to show that SetPower replaces the old value, also for an exponent of 0,
        // where the result is 1 even for base 0.
        Integer v(99);
        v.SetPower(p.b, p.e);
        EXPECT_EQ(Text(v), p.value) << p.b << "^" << p.e;
    }
}

TEST(IntegerArithmetic, DivRemIntTruncatesTowardZero) {
    struct Case {
        const char* value;
        int d;
        const char* quotient;
        int remainder;
    } cases[] = {
        {"1000", 35, "28", 20},
        {"7", -2, "-3", 1},
        {"-7", 2, "-3", -1},
        {"-7", -2, "3", -1},
        {"0", 5, "0", 0},
        {"2147483648", INT_MIN, "-1", 0},
        {"-4294967297", INT_MIN, "2", -1},
        {"100000000000000000000000000000", 35, "2857142857142857142857142857", 5},
    };
    for (const Case& c : cases) {
        Integer v = FromText(c.value);
        // The call divides v in place and returns the remainder, which takes the sign of the
        // dividend: -7 by 2 leaves -3 in v and returns -1, as -3 * 2 - 1 = -7.
        EXPECT_EQ(v.DivRemInt(c.d), c.remainder) << c.value << "/" << c.d;
        EXPECT_EQ(Text(v), c.quotient) << c.value << "/" << c.d;
    }
}

// Restore-file names are (|N| mod 2147483629) + 2^31: the remainder must be the one the 32-bit
// build computed over 32-bit limbs, whatever the limb size here.
TEST(IntegerModWord, MatchesThirtyTwoBitDefinition) {
    const uint32_t kRestoreModulus = 2147483629u;
    Integer twoTo64;
    twoTo64.SetPower(2, 64);
    Integer tenTo40;
    tenTo40.SetPower(10, 40);
    // The sign is ignored, so -10 gives 10. For 2^64 + 5: the modulus is 2^31 - 19, so 2^31 leaves
    // 19, 2^62 leaves 19 * 19 = 361 and 2^64 leaves 4 * 361 = 1444; adding 5 gives 1449.
    struct Case {
        Integer value;
        uint32_t d;
        uint32_t expected;
    } cases[] = {
        {Integer(0), kRestoreModulus, 0},
        {Integer(-10), kRestoreModulus, 10},
        {twoTo64 + 5, kRestoreModulus, 1449},
        {tenTo40, kRestoreModulus, 1440806674u},
        {Integer(0) - tenTo40, kRestoreModulus, 1440806674u},
        {tenTo40, 1, 0},
        {Integer(-3), 1, 0},
        {twoTo64 + -1, 0xFFFFFFFFu, 0},
        {twoTo64, 0xFFFFFFFFu, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.ModWord(c.d), c.expected) << Text(c.value) << " mod " << c.d;
    EXPECT_EQ(tenTo40.ModWord(kRestoreModulus) + 0x80000000u, 3588290322u);

    // GMP's own remainder as a second reference over many sizes.
    Integer v(1);
    // Each round adds about 20 bits, so v grows to roughly 1200 bits and passes through many limb
    // counts, with the top limb filled to different degrees.
    for (int i = 0; i < 60; ++i) {
        v = v * Integer(1000003) + i;
        for (uint32_t d : {3u, 65521u, kRestoreModulus, 0xFFFFFFFBu})
            EXPECT_EQ(v.ModWord(d), GmpTable.__gmpz_tdiv_ui(v.mpz, d)) << Text(v) << " mod " << d;
    }
}

TEST(IntegerModWord, LimbsModWordOverWords) {
    // The words are ordered from lowest to highest, so this is 5 + 0 * 2^32 + 1 * 2^64. The last
    // argument of LimbsModWord is the number of words: with 1 just the 5 counts, with 0 the result
    // is 0.
    const uint32_t twoTo64Plus5[] = {5, 0, 1};
    EXPECT_EQ(LimbsModWord(twoTo64Plus5, 2147483629u, 3), 1449u);
    EXPECT_EQ(LimbsModWord(twoTo64Plus5, 2147483629u, 1), 5u);
    EXPECT_EQ(LimbsModWord(twoTo64Plus5, 7, 0), 0u);
    const uint32_t allOnes[] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(LimbsModWord(allOnes, 0xFFFFFFFFu, 2), 0u);
    EXPECT_EQ(LimbsModWord(allOnes, 10, 2), 5u);  // 18446744073709551615
}

TEST(IntegerShift, ShiftBitsTable) {
    Integer twoTo80;
    twoTo80.SetPower(2, 80);
    // A positive count shifts right and a negative one left. Right shifts drop bits of the
    // magnitude, so -17 by 3 gives -2 and not the -3 that rounding down would give.
    struct Case {
        Integer value;
        int n;
        const char* expected;
    } cases[] = {
        {Integer(-17), 3, "-2"}, {Integer(17), 3, "2"},  {Integer(5), -3, "40"},
        {Integer(-5), -3, "-40"}, {twoTo80, 70, "1024"}, {Integer(5), 0, "5"},
        {Integer(5), 64, "0"},    {Integer(1), -64, "18446744073709551616"},
    };
    for (Case& c : cases) {
        c.value.ShiftBits(c.n);
        EXPECT_EQ(Text(c.value), c.expected) << c.n;
    }
}

TEST(IntegerObject, CopiesAndMovesOwnTheirLimbs) {
    Integer big;
    big.SetPower(7, 500);
    const std::string bigText = Text(big);

    Integer copy(big);
    Integer assigned(3);
    assigned = big;
    // The two copies are changed by different amounts, so limbs shared with big or between them
    // would show up in the text checks.
    copy.ShiftBits(10);
    assigned.ShiftBits(20);
    EXPECT_EQ(Text(big), bigText);
    EXPECT_NE(copy.mpz->_mp_d, big.mpz->_mp_d);
    EXPECT_NE(assigned.mpz->_mp_d, big.mpz->_mp_d);

    // Assigning an object to itself must keep its value; freeing the old limbs before copying
    // would destroy the source.
    Integer& self = assigned;
    assigned = self;
    Integer shifted20(big);
    shifted20.ShiftBits(20);
    EXPECT_EQ(Text(assigned), Text(shifted20));

    Integer shifted10(big);
    shifted10.ShiftBits(10);
    Integer moved(std::move(copy));
    EXPECT_EQ(Text(moved), Text(shifted10));
    EXPECT_EQ(Text(copy), "0");
    copy = Integer(12);  // a moved-from object stays usable
    EXPECT_EQ(Text(copy), "12");

    Integer target(99);
    target = std::move(moved);
    EXPECT_EQ(Text(target), Text(shifted10));
    // Move assignment swaps the two values, so the source now holds the target's old 99, whereas
    // the move constructor above leaves its source at 0.
    EXPECT_EQ(Text(moved), "99");

    std::unique_ptr<Integer[]> array(new Integer[3]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Text(array[i]), "0");
    array[1] = big;
    EXPECT_EQ(Text(array[1]), Text(big));
}

// The host program reaches the record through the object's address: vptr first, then mpz.
TEST(IntegerObject, LayoutSharedWithTheHost) {
    Integer v(42);
    const char* object = reinterpret_cast<const char*>(&v);
    const char* record = reinterpret_cast<const char*>(&v.mpz[0]);
    // 8 bytes is the size of the vptr in a 64-bit build. A new field in front of mpz, or a second
    // polymorphic base, would move the record and break the host's access.
    EXPECT_EQ(record - object, 8);
    EXPECT_EQ(sizeof(v.mpz[0]._mp_alloc), 4u);
    EXPECT_EQ(sizeof(v.mpz[0]._mp_size), 4u);
    // GMP keeps the sign of the number in the limb count: 1 for 42, -1 for -42 and 0 for zero.
    EXPECT_EQ(v.mpz->_mp_size, 1);
    Integer negative(-42);
    EXPECT_EQ(negative.mpz->_mp_size, -1);
    EXPECT_EQ(Integer(0).mpz->_mp_size, 0);
}

}  // namespace
