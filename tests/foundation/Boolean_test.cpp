// Boolean values: -1 is the only true value.
#include "foundation/Boolean.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(Boolean, OnlyMinusOneIsTrue) {
    struct Case { int32_t value; bool isTrue; };
    const Case cases[] = {{-1, true}, {0, false}, {1, false}, {-2, false}, {INT32_MIN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Boolean b(c.value);
        EXPECT_EQ(b.value, c.value);
        EXPECT_EQ(b.IsTrue(), c.isTrue);
        EXPECT_EQ(static_cast<bool>(b), c.isTrue);
        const Boolean copy(b);
        EXPECT_EQ(copy.value, c.value);
    }
}

TEST(Boolean, OfGivesMinusOneOrZero) {
    EXPECT_EQ(Boolean::Of(true).value, -1);
    EXPECT_EQ(Boolean::Of(false).value, 0);
    EXPECT_TRUE(Boolean::Of(3 > 2).IsTrue());
}

// Building one straight from a bool (value 1, false) or using it as an int must not compile.
TEST(Boolean, NoImplicitConversions) {
    static_assert(!std::is_constructible_v<Boolean, bool>);
    static_assert(!std::is_convertible_v<Boolean, bool>);
    static_assert(!std::is_convertible_v<Boolean, int>);
    static_assert(!std::is_convertible_v<int32_t, Boolean>);
}
