// Growth, shifting, finding and copying of DynArray and PodArray (both must behave alike),
// the overflow guards, and the pointer lists built on them.
#include "foundation/DynArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "foundation/PodArray.h"
#include "foundation/PtrList.h"

namespace {

template <typename A>
class ArrayKinds : public ::testing::Test {};
using Kinds = ::testing::Types<DynArray<char>, PodArray<char>>;
TYPED_TEST_SUITE(ArrayKinds, Kinds);

template <typename A>
void Fill(A& a, const char* text) {
    std::memcpy(a.data, text, std::strlen(text));
}

TYPED_TEST(ArrayKinds, NewArrayHasDefaultGeometry) {
    TypeParam a;
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(a.growBy, 256);
}

TYPED_TEST(ArrayKinds, ReserveGrowsInWholeStepsAndKeepsContents) {
    struct Case { uint32_t capacity; int32_t growBy; uint32_t request; uint32_t expected; };
    const Case cases[] = {
        {64, 256, 64, 64},    // already enough
        {64, 256, 65, 320},
        {64, 256, 600, 832},
        {64, 256, 320, 320},  // exactly one step
        {4, 0, 5, 8},         // growBy 0 doubles
        {3, 0, 13, 24},       // doubled again until it reaches the request
        {0, 0, 5, 8},         // doubling from an empty buffer must still end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.growBy << " -> " << c.request);
        TypeParam a(c.capacity, c.growBy);
        if (c.capacity >= 3) Fill(a, "xyz");
        a.Reserve(c.request);
        EXPECT_EQ(a.capacity, c.expected);
        if (c.capacity >= 3) {
            EXPECT_EQ(std::memcmp(a.data, "xyz", 3), 0);
        }
    }
}

TYPED_TEST(ArrayKinds, AtMakesRoomForTheElement) {
    TypeParam a;
    *a.At(100) = 'q';
    EXPECT_EQ(a.capacity, 320u);
    EXPECT_EQ(a.data[100], 'q');
}

// A request that would wrap 32-bit arithmetic must fail loudly instead of leaving a buffer
// smaller than asked for.
TYPED_TEST(ArrayKinds, RequestsBeyondThirtyTwoBitsThrow) {
    TypeParam a;
    Fill(a, "keep");
    EXPECT_THROW(a.At(UINT32_MAX), std::length_error);
    EXPECT_THROW(a.Reserve(UINT32_MAX - 8), std::length_error);
    TypeParam doubling(1, 0);
    EXPECT_THROW(doubling.Reserve(UINT32_MAX), std::length_error);  // doubling would reach 2^32
    EXPECT_EQ(doubling.capacity, 1u);
    EXPECT_EQ(a.capacity, 64u);
    EXPECT_EQ(std::memcmp(a.data, "keep", 4), 0);
}

TYPED_TEST(ArrayKinds, ShiftsMoveOnePlace) {
    struct Case { bool up; uint32_t from; uint32_t to; const char* expected; };
    const Case cases[] = {
        {true, 2, 5, "ABCCDFGH"},
        {false, 2, 5, "ABDEEFGH"},
        {true, 0, 8, "AABCDEFG"},
        {false, 0, 8, "BCDEFGHH"},
        {true, 3, 4, "ABCDEFGH"},   // to - 1 <= from: nothing
        {false, 5, 3, "ABCDEFGH"},
        {true, 0, 1, "ABCDEFGH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.up ? "up " : "down ") << c.from << ".." << c.to);
        TypeParam a(8, 256);
        Fill(a, "ABCDEFGH");
        if (c.up) a.ShiftUp(c.from, c.to);
        else a.ShiftDown(c.from, c.to);
        EXPECT_EQ(std::string(a.data, 8), c.expected);
    }
}

TYPED_TEST(ArrayKinds, ShiftEndZeroMeansCapacityAndPastTheBufferThrows) {
    TypeParam a(8, 256);
    Fill(a, "ABCDEFGH");
    a.ShiftUp(5, 0);
    EXPECT_EQ(std::string(a.data, 8), "ABCDEFFG");
    a.ShiftDown(5, 0);
    EXPECT_EQ(std::string(a.data, 8), "ABCDEFGG");
    EXPECT_THROW(a.ShiftUp(1, 9), std::out_of_range);
    EXPECT_THROW(a.ShiftDown(1, 9), std::out_of_range);
}

TYPED_TEST(ArrayKinds, FindTable) {
    TypeParam a(8, 256);
    Fill(a, "abcabcab");
    struct Case { const char* pattern; uint32_t count; int32_t expected; };
    const Case cases[] = {
        {"", 0, 0},
        {"", 8, 0},
        {"abc", 8, 0},
        {"cab", 8, 2},
        {"bca", 8, 1},
        {"cab", 4, -1},     // the match would end past count
        {"cab", 5, 2},      // ends exactly at count
        {"abcabcabx", 8, -1},  // longer than count
        {"xyz", 8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " in " << c.count);
        EXPECT_EQ(a.Find(c.pattern, static_cast<uint32_t>(std::strlen(c.pattern)), c.count), c.expected);
    }
}

// Source geometry travels with a copy; assignment keeps a larger own buffer.
TYPED_TEST(ArrayKinds, CopyAndAssignmentGeometry) {
    TypeParam small(64, 256);
    Fill(small, "small");
    TypeParam large(320, 16);

    TypeParam copy(small);
    EXPECT_EQ(copy.capacity, 64u);
    EXPECT_EQ(copy.growBy, 256);
    EXPECT_EQ(std::memcmp(copy.data, "small", 5), 0);
    EXPECT_NE(copy.data, small.data);

    large = small;
    EXPECT_EQ(large.capacity, 320u);
    EXPECT_EQ(large.growBy, 16);
    EXPECT_EQ(std::memcmp(large.data, "small", 5), 0);

    TypeParam tiny(8, 4);
    tiny = small;
    EXPECT_EQ(tiny.capacity, 64u);
    EXPECT_EQ(tiny.growBy, 256);
    EXPECT_EQ(std::memcmp(tiny.data, "small", 5), 0);

    TypeParam& alias = small;
    small = alias;
    EXPECT_EQ(small.capacity, 64u);
    EXPECT_EQ(std::memcmp(small.data, "small", 5), 0);
}

// The whole buffer of a PodArray is copied, not just a prefix: it has no length of its own.
TEST(PodArray, CopyTakesTheWholeBuffer) {
    PodArray<char> a(64, 256);
    a.data[63] = 'z';
    PodArray<char> b(a);
    EXPECT_EQ(b.data[63], 'z');
}

// Pointers are compared on all their bytes: two that share their low 32 bits differ.
TEST(PtrList, FindComparesWholePointers) {
    PtrList<int> list;
    int* const low = reinterpret_cast<int*>(uintptr_t{0x100000010});
    int* const high = reinterpret_cast<int*>(uintptr_t{0x200000010});
    *list.At(0) = low;
    list.count = 1;
    EXPECT_EQ(list.Find(&high, 1, 1), -1);
    EXPECT_EQ(list.Find(&low, 1, 1), 0);
}

// The insert the ini store uses: count grows, Reserve, ShiftUp from p to count, then At(p).
TEST(PtrList, InsertRecipe) {
    int a = 1, b = 2, c = 3, x = 9;
    PtrList<int> list(2, 256);
    *list.At(0) = &a;
    *list.At(1) = &b;
    *list.At(2) = &c;
    list.count = 3;

    const uint32_t p = 1;
    list.count += 1;
    list.Reserve(static_cast<uint32_t>(list.count));
    list.ShiftUp(p, static_cast<uint32_t>(list.count));
    *list.At(p) = &x;

    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.data[0], &a);
    EXPECT_EQ(list.data[1], &x);
    EXPECT_EQ(list.data[2], &b);
    EXPECT_EQ(list.data[3], &c);
}

struct Counted {
    static inline int destroyed = 0;
    ~Counted() { ++destroyed; }
};

TEST(OwningPtrList, DeletesOnlyTheCountedElementsWhenItOwnsThem) {
    Counted keep;  // sits beyond count: never deleted
    Counted::destroyed = 0;
    {
        OwningPtrList<Counted> list(Boolean::Of(true));
        *list.At(0) = new Counted;
        *list.At(1) = nullptr;
        *list.At(2) = new Counted;
        *list.At(3) = &keep;
        list.count = 3;
    }
    EXPECT_EQ(Counted::destroyed, 2);

    Counted a, b;
    Counted::destroyed = 0;
    {
        OwningPtrList<Counted> list(Boolean::Of(false));
        *list.At(0) = &a;
        *list.At(1) = &b;
        list.count = 2;
    }
    EXPECT_EQ(Counted::destroyed, 0);

    // Only exactly -1 is true: a list whose flag holds 1 does not own its elements.
    {
        OwningPtrList<Counted> list{Boolean(1)};
        *list.At(0) = &a;
        list.count = 1;
    }
    EXPECT_EQ(Counted::destroyed, 0);
}

}  // namespace
