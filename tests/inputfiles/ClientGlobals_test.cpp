// The client core's status globals: their start values, which readers and scripts rely on, and
// the bounded writers of the two text buffers.
#include "inputfiles/ClientGlobals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs first in a fresh process; nothing in this file changes the globals before it.
TEST(ClientGlobals, StartEmpty) {
    EXPECT_FALSE(bAbortRequested.load());
    EXPECT_EQ(LastResidue, 0u);
    EXPECT_EQ(ProgressInterval, 0);
    EXPECT_STREQ(TestDescription, "");
    EXPECT_EQ(StatusLine.length, 0u);
    EXPECT_EQ(LastMaxRoundoff, 0.0);
    EXPECT_EQ(DefaultFactorMax, 0u);
    EXPECT_EQ(DefaultFactorMin, 0u);
    EXPECT_STREQ(ModularConditionText, "");
    EXPECT_FALSE(ShowSieveWarnings);
}

TEST(ClientGlobals, BoundedWritersTable) {
    const std::string fits75(75, 'd'), long76(76, 'd');
    const std::string fits79 = "{" + std::string(77, '3') + "}", long80 = "{" + std::string(78, '3') + "}";
    struct Case {
        bool (*writer)(const char*);
        const char* buffer;
        const char* text;
        bool whole;
        std::string stored;
    } cases[] = {
        {&SetTestDescription, TestDescription, "EXPMOD label", true, "EXPMOD label"},
        {&SetTestDescription, TestDescription, fits75.c_str(), true, fits75},
        {&SetTestDescription, TestDescription, long76.c_str(), false, fits75},
        {&SetTestDescription, TestDescription, nullptr, true, ""},
        {&SetModularCondition, ModularConditionText, "{12,7}", true, "{12,7}"},
        {&SetModularCondition, ModularConditionText, fits79.c_str(), true, fits79},
        {&SetModularCondition, ModularConditionText, long80.c_str(), false, ""},
        {&SetModularCondition, ModularConditionText, nullptr, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(c.writer(c.text), c.whole);
        EXPECT_EQ(std::string(c.buffer), c.stored);
    }
}

}  // namespace
