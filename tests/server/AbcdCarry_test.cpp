// ABCD bracket and increment parsing with the reader's value rules, and the header rewrite.
#include "server/AbcdCarry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AbcdCarryTest, BracketStatusAndValues) {
    struct Case {
        std::string header;
        BracketStatus status;
        std::vector<int64_t> values;
    };
    const Case cases[] = {
        {"ABCD $a*2^1000+1 [100]\n", BracketStatus::Ok, {100}},
        {"ABCD $a*$b^2+1 [ \t10 5] // x\n", BracketStatus::Ok, {10, 5}},
        {"ABCD $a+1 [-5]\n", BracketStatus::Ok, {-5}},
        {"ABCD $a+1 [0]\n", BracketStatus::Ok, {0}},
        {"ABCD $a+1 5\n", BracketStatus::NoOpen, {}},
        {"ABCD $a+1 [5\n", BracketStatus::NoClose, {}},
        {"ABCD $a+$b [5 x]\n", BracketStatus::BadValue, {}},
        {"ABCD $a+1 [-0]\n", BracketStatus::BadValue, {}},
    };
    // The values are compared only for an Ok status; what a refused header leaves in the bracket
    // is not part of the contract tested here.
    for (const Case& c : cases) {
        AbcdBracket b;
        EXPECT_EQ(ParseAbcdBracket(c.header, b), c.status) << c.header;
        if (c.status == BracketStatus::Ok) {
            EXPECT_EQ(b.values, c.values) << c.header;
        }
    }
}

TEST(AbcdCarryTest, IncrementLinesFollowTheReadersRules) {
    struct Case {
        std::string line;
        size_t expected;
        bool used;
        std::vector<int64_t> increments;
    };
    // In "1  2" the second value starts after the first blank and skips the other one to read 2.
    // The third starts after the second blank and reads the same 2 again, so two numbers satisfy
    // an expected count of three.
    const Case cases[] = {
        {"4", 1, true, {4}},
        {"0", 1, true, {0}},
        {"x", 1, false, {}},
        {"-0", 1, false, {}},
        {"3 junk", 1, true, {3}},       // with one value the rest is ignored
        {"5 ", 2, false, {}},           // an empty value after a trailing blank
        {"1 2 3", 2, false, {}},        // too many values
        {"1", 2, false, {}},            // too few
        {"1  2", 3, true, {1, 2, 2}},   // each value reads from after its blank
        {"-3 7", 2, true, {-3, 7}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> inc;
        EXPECT_EQ(ReadAbcdIncrements(c.line, c.expected, inc), c.used) << c.line;
        if (c.used) {
            EXPECT_EQ(inc, c.increments) << c.line;
        }
    }
}

TEST(AbcdCarryTest, RewriteKeepsTheTextAroundTheBracket) {
    AbcdBracket b;
    const std::string header = "ABCD $a*$b^2+1 [10 5] // {number_primes,$b,1}\r\n";
    ASSERT_EQ(ParseAbcdBracket(header, b), BracketStatus::Ok);
    std::vector<int64_t> values = b.values;
    // The sums go into a copy, while the bracket still describes the header as it was parsed. 10 +
    // INT64_MAX passes the signed range and is written out as the unsigned 9223372036854775817; 5
    // + 1 gives 6.
    AddIncrements(values, {INT64_MAX, 1});
    // The new values may be longer than the old ones, yet the trailing comment and the CRLF must
    // come through unchanged.
    EXPECT_EQ(RewriteAbcdHeader(header, b, values),
              "ABCD $a*$b^2+1 [9223372036854775817 6] // {number_primes,$b,1}\r\n");  // wraps modulo 2^64
}

}  // namespace
