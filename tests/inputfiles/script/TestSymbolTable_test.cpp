// The test symbol store that reader and script tests run against: its evaluator, the contracts
// it shares with a real store (sets never create, failures leave outputs), file variables,
// recording hooks and failures on demand.
#include "support/TestSymbolTable.h"

#include <gtest/gtest.h>

#include <string>

#include "inputfiles/ClientGlobals.h"
#include "inputfiles/InputFile.h"
#include "support/ScopedWorkDir.h"

namespace {

// Itoa hands over an array that the caller must release with delete[], so the digits are copied
// into a string first.
std::string Decimal(const Integer& value) {
    char* digits = value.Itoa(10);
    std::string text(digits);
    delete[] digits;
    return text;
}

// Members are destroyed in reverse order, so store_ goes first, while the working directory still
// exists. The tests call the free symbol functions and use store_ to configure failures and to
// look at the result.
class TestStoreTest : public ::testing::Test {
protected:
    ScopedWorkDir dir_;
    TestSymbolTable store_;
};

// The rows fix precedence and rounding: powers group from the right (2^3^2 is 2^9 = 512), the
// minus sign binds weaker than a power (-2^2 is -4), and division truncates towards zero (-7/2 is
// -3). A single = compares just as == does. With n = 7 and _Neg = -3, " n * 2 - _Neg " is 14 + 3 =
// 17.
TEST_F(TestStoreTest, EvaluateTable) {
    Integer seven(7), big(-3);
    DefineIntVar(0, String("n"), &seven);
    DefineIntVar(0, String("_Neg"), &big);
    struct Case {
        const char* expr;
        const char* value;  // null: fails
    } cases[] = {
        {"1+2*3", "7"},
        {"(1+2)*3", "9"},
        {"2^3^2", "512"},
        {"-2^2", "-4"},
        {"7/2", "3"},
        {"-7/2", "-3"},
        {"2^100+1", "1267650600228229401496703205377"},
        {" n * 2 - _Neg ", "17"},
        {"n==7", "1"},
        {"n=7", "1"},
        {"n!=7", "0"},
        {"n<>7", "0"},
        {"n<8", "1"},
        {"n<=6", "0"},
        {"n>=7", "1"},
        {"n>7", "0"},
        {"1+1 == 2", "1"},
        {"N", nullptr},  // names keep their letter case
        {"1/0", nullptr},
        {"2^-1", nullptr},
        {"2^70000", nullptr},
        {"(1+2", nullptr},
        {"1+", nullptr},
        {"3 4", nullptr},
        {"", nullptr},
        {"x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        // 99 is a marker: a failed evaluation must leave the output as it was, so it is still
        // expected after the rows with a null value.
        Integer result(99);
        EXPECT_EQ(Evaluate(String(c.expr), &result, 0), c.value != nullptr);
        EXPECT_EQ(Decimal(result), c.value ? c.value : "99");
    }
    // The same name in table 1 fails because n was defined in table 0 only.
    Integer result(99);
    EXPECT_FALSE(Evaluate(String("n"), &result, 1)) << "another table has other symbols";
}

// Scripts and fuzzed readers hand the evaluator any text: nesting and value size are bounded,
// so that no text overflows the stack or exhausts memory.
TEST_F(TestStoreTest, EvaluateRefusesTextsTooDeepOrValuesTooLarge) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string bigPower = "2^65535";
    // Starts with one factor, so the loop adds 15. Exponents add up in a product: 16 * 65535 =
    // 1048560 is still accepted and 17 * 65535 = 1114095 is not, so the size limit lies between
    // them.
    std::string sixteen = bigPower, seventeen;
    for (int i = 1; i < 16; ++i) sixteen += "*" + bigPower;
    seventeen = sixteen + "*" + bigPower;
    // The long texts nest in three ways, through parentheses, signs and right-grouped powers,
    // because each could recurse once per character or pair. The last row would need about 4.3
    // billion bits, so it has to be refused before the power is computed.
    struct Case {
        const char* name;
        std::string expr;
        bool evaluates;
    } cases[] = {
        {"200 parentheses", repeat("(", 200) + "5" + repeat(")", 200), true},
        {"100000 parentheses", repeat("(", 100000) + "5" + repeat(")", 100000), false},
        {"100000 minus signs", repeat("-", 100000) + "5", false},
        {"100000 powers", repeat("1^", 100000) + "1", false},
        {"a product of 2^1048560", sixteen, true},
        {"a product of 2^1114095", seventeen, false},
        {"a power of 2^65535", "(2^65535)^65535", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Integer result(99);
        EXPECT_EQ(Evaluate(String(c.expr.c_str()), &result, 0), c.evaluates);
        // The accepted values can have over a million bits; for them only the success is checked.
        if (!c.evaluates) {
            EXPECT_EQ(Decimal(result), "99");
        }
    }
}

TEST_F(TestStoreTest, VariablesLabelsAndTypes) {
    Integer five(5);
    DefineIntVar(0, String("I"), &five);
    DefineStrVar(0, String("S"), String("text"));
    DefineLabel(0, String("L"), 4);
    DefineIntVar(0, String("Z"), nullptr);

    EXPECT_TRUE(SymbolExists(0, String("I"), SYM_INT));
    EXPECT_FALSE(SymbolExists(0, String("I"), SYM_STR));
    EXPECT_TRUE(SymbolExists(0, String("L"), SYM_ANY));
    EXPECT_FALSE(SymbolExists(0, String("L"), SYM_INT));
    EXPECT_EQ(store_.IntText(0, "Z"), "0");

    EXPECT_FALSE(SetIntVar(0, String("NEW"), Integer(1))) << "a set never creates";
    EXPECT_FALSE(SetStrVar(0, String("NEW"), String("x")));
    EXPECT_FALSE(SetIntVar(0, String("S"), Integer(1))) << "nor changes a symbol's type";
    // The refused sets above must not leave an empty symbol behind.
    EXPECT_FALSE(store_.HasSymbol(0, "NEW"));

    EXPECT_TRUE(SetIntVar(0, String("I"), Integer(6)));
    Integer got;
    EXPECT_TRUE(GetIntVar(0, String("I"), &got));
    EXPECT_EQ(Decimal(got), "6");
    String s;
    EXPECT_TRUE(GetStrVar(0, String("S"), &s));
    EXPECT_STREQ(s.data, "text");
    int line = -1;
    EXPECT_TRUE(GetLabelLine(0, String("L"), &line));
    EXPECT_EQ(line, 4);

    DefineStrVar(0, String("I"), String("now a string"));  // a definition replaces
    EXPECT_TRUE(SymbolExists(0, String("I"), SYM_STR));
    RemoveSymbol(0, String("I"));
    EXPECT_FALSE(SymbolExists(0, String("I"), SYM_ANY));
    ClearSymbolTable(0);
    EXPECT_EQ(store_.SymbolCount(0), 0u);
}

// tablesLeft counts down, so with 2 the third allocation returns -1. Allocated numbers are above
// 0, which keeps them apart from table 0, used here without allocating it.
TEST_F(TestStoreTest, TablesAndConfiguredFailures) {
    store_.tablesLeft = 2;
    int a = AllocSymbolTable(), b = AllocSymbolTable();
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(AllocSymbolTable(), -1);
    DefineIntVar(a, String("V"), nullptr);
    EXPECT_FALSE(store_.HasSymbol(b, "V"));
    FreeSymbolTable(a);
    EXPECT_FALSE(store_.HasSymbol(a, "V"));

    Integer seven(7);
    DefineIntVar(0, String("V"), &seven);
    // Failures are chosen by function name and last until Heal. Here out keeps its 1 through both
    // failed calls, and after healing only GetIntVar the stored 7 is read again, so the failure
    // did not touch the variable.
    store_.Fail("GetIntVar");
    store_.Fail("Evaluate");
    Integer out(1);
    EXPECT_FALSE(GetIntVar(0, String("V"), &out));
    EXPECT_FALSE(Evaluate(String("1"), &out, 0));
    EXPECT_EQ(Decimal(out), "1");
    store_.Heal("GetIntVar");
    EXPECT_TRUE(GetIntVar(0, String("V"), &out));
    EXPECT_EQ(Decimal(out), "7");
}

TEST_F(TestStoreTest, FileVariables) {
    { std::FILE* f = std::fopen("in.txt", "w"); std::fputs("first\nsecond\n", f); std::fclose(f); }
    String error;
    ASSERT_TRUE(OpenInputFileVar(0, String("IN"), String("in.txt"), &error));
    InputFile* reader = nullptr;
    // The test borrows this pointer from the variable and does not delete it.
    ASSERT_TRUE(GetInputFileVar(0, String("IN"), &reader));
    String line;
    ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "first");
    EXPECT_FALSE(OpenInputFileVar(0, String("MISSING"), String("none.txt"), &error));
    EXPECT_STREQ(error.data, "Error opening file none.txt");

    // The last argument chooses between a new file (0) and appending (1). The second opening
    // passes 1, so "y" has to land behind "x".
    ASSERT_TRUE(OpenOutputFileVar(0, String("OUT"), String("out.txt"), &error, 0));
    FILE* stream = nullptr;
    ASSERT_TRUE(GetOutputFileVar(0, String("OUT"), &stream));
    std::fputs("x\n", stream);
    // Closing also flushes, so "x" is in the file before it is opened again.
    RemoveSymbol(0, String("OUT"));  // closes the stream
    ASSERT_TRUE(OpenOutputFileVar(0, String("OUT"), String("out.txt"), &error, 1));
    ASSERT_TRUE(GetOutputFileVar(0, String("OUT"), &stream));
    std::fputs("y\n", stream);
    // Clearing the table closes the second stream as well; without that "y" could still be in its
    // buffer when the file is read below.
    ClearSymbolTable(0);
    std::FILE* f = std::fopen("out.txt", "r");
    char buf[16] = {};
    // One byte less than the buffer is read, and the buffer starts zeroed, so the text stays
    // terminated for the comparison.
    ASSERT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(buf, "x\ny\n");
}

// A hook call is recorded with its arguments and with the global settings in force at that moment,
// so the description, interval and modular condition must be set before the call that is meant to
// show them.
TEST_F(TestStoreTest, EngineHooksRecordWhatTheEngineSaw) {
    SetTestDescription("POW label");
    ProgressInterval = 5;
    SetTestType(6);
    Integer result;
    char description[76] = "POW label";
    EXPECT_TRUE(ExpMod("EXPMOD", description, &result, Integer(3), Integer(5), Integer(7)));
    EXPECT_EQ(Decimal(result), "5");  // 243 mod 7
    // A modulus of 0 fails, yet the call is still recorded. It is entry 2 of hookCalls, which is
    // why FactorNumber is found at 3.
    EXPECT_FALSE(ExpMod("EXPMOD", description, &result, Integer(3), Integer(5), Integer(0)));

    // The store does not factor anything: it returns this text, and it publishes factorQ as the
    // variable _Q in the table of the call.
    store_.factorsText = "3^2*5";
    store_.factorQ = std::make_unique<int>(1);
    SetModularCondition("{1,4}");
    Integer n(45);
    String factors;
    FactorNumber(0, &n, &factors, 1, 0, 0, 0, 0, 0);
    EXPECT_STREQ(factors.data, "3^2*5");
    EXPECT_EQ(store_.IntText(0, "_Q"), "1");

    // An ASSERT, because the lines below index the list up to 3.
    ASSERT_EQ(store_.hookCalls.size(), 4u);
    EXPECT_EQ(store_.hookCalls[0].hook, "SetTestType");
    EXPECT_EQ(store_.hookCalls[0].args, (std::vector<std::string>{"6"}));
    EXPECT_EQ(store_.hookCalls[1].args,
              (std::vector<std::string>{"EXPMOD", "POW label", "3", "5", "7"}));
    EXPECT_EQ(store_.hookCalls[1].testDescription, "POW label");
    EXPECT_EQ(store_.hookCalls[1].progressInterval, 5);
    EXPECT_EQ(store_.hookCalls[3].hook, "FactorNumber");
    // The number comes first, followed by the six arguments after the factors output. The leading
    // 0 and the output pointer are not recorded.
    EXPECT_EQ(store_.hookCalls[3].args, (std::vector<std::string>{"45", "1", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(store_.hookCalls[3].modularCondition, "{1,4}");

    // These settings are global and outlive the fixture, so they are put back for the tests that
    // follow.
    SetTestDescription(nullptr);
    SetModularCondition(nullptr);
    ProgressInterval = 0;
}

}  // namespace
