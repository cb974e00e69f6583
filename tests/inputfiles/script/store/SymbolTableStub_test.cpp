// The server build's symbol store: every lookup, update and evaluation fails with its outputs
// untouched, files do not open, and by-value arguments are released. Also that a test store
// replaces it only while it lives.
#include "inputfiles/script/store/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestSymbolTable.h"

namespace {

// Each code is the ASCII of the name read as one big-endian number: 'I' 0x49, 'N' 0x4E, 'T' 0x54
// give 0x494E54. SYM_ANY stands outside that scheme with -1, so it equals none of the four.
static_assert(SYM_INT == 0x494E54 && SYM_STR == 0x535452 && SYM_FILE == 0x46494C45 &&
                  SYM_LOG == 0x4C4F47 && SYM_ANY == -1,
              "type codes are the packed letters of their names");

// Itoa hands over an array that the caller must delete[], so the digits are copied into the string
// first.
std::string Decimal(const Integer& value) {
    char* digits = value.Itoa(10);
    std::string text(digits);
    delete[] digits;
    return text;
}

TEST(SymbolTableStub, EveryQueryFailsAndLeavesItsOutput) {
    // An ASSERT, because nothing below means anything if a test store is still in place.
    ASSERT_EQ(&CurrentSymbolStore(), &StubSymbolStore());
    const String name("X");
    Integer number(42);
    String text("keep");
    int line = 7;
    // The two pointers are only compared and must not be dereferenced. Being non-null, they also
    // show up a query that clears its output.
    InputFile* const readerSentinel = reinterpret_cast<InputFile*>(0x1234);
    FILE* const streamSentinel = reinterpret_cast<FILE*>(0x5678);
    InputFile* reader = readerSentinel;
    FILE* stream = streamSentinel;

    EXPECT_EQ(AllocSymbolTable(), -1);
    // Each round defines the name before asking for it, so the failing lookups also prove that the
    // definitions kept nothing. Tables 0 and 1 are used although no table was allocated.
    for (int table : {0, 1}) {
        DefineIntVar(table, name, &number);
        DefineStrVar(table, name, String("v"));
        DefineLabel(table, name, 3);
        for (SymbolType type : {SYM_INT, SYM_STR, SYM_FILE, SYM_LOG, SYM_ANY})
            EXPECT_FALSE(SymbolExists(table, name, type));
        EXPECT_FALSE(GetIntVar(table, name, &number));
        EXPECT_FALSE(SetIntVar(table, name, Integer(5)));
        EXPECT_FALSE(GetStrVar(table, name, &text));
        EXPECT_FALSE(SetStrVar(table, name, String("x")));
        EXPECT_FALSE(GetLabelLine(table, name, &line));
        EXPECT_FALSE(GetInputFileVar(table, name, &reader));
        EXPECT_FALSE(GetOutputFileVar(table, name, &stream));
        EXPECT_FALSE(Evaluate(String("1+2"), &number, table));
        RemoveSymbol(table, name);
        ClearSymbolTable(table);
        FreeSymbolTable(table);
    }
    EXPECT_EQ(Decimal(number), "42");
    EXPECT_STREQ(text.data, "keep");
    EXPECT_EQ(line, 7);
    EXPECT_EQ(reader, readerSentinel);
    EXPECT_EQ(stream, streamSentinel);
}

TEST(SymbolTableStub, FilesDoNotOpen) {
    for (int append : {0, 1}) {
        // The seed text shows that a failed open replaces the message rather than adding to it.
        String error("before");
        EXPECT_FALSE(OpenOutputFileVar(0, String("LOG"), String("out.txt"), &error, append));
        EXPECT_STREQ(error.data, "No expressions implemented");
    }
    String error;
    EXPECT_FALSE(OpenInputFileVar(0, String("IN"), String("in.txt"), &error));
    EXPECT_STREQ(error.data, "No expressions implemented");
}

// Under LeakSanitizer a by-value argument the stub kept would show as a leak.
TEST(SymbolTableStub, EngineHooksReleaseTheirArgumentsAndLeaveTheResult) {
    // Large values repeated over 50 rounds make a kept copy plain: the string argument alone would
    // add up to about 5 MB.
    Integer big;
    big.SetPower(3, 20000);
    const std::string longText(100000, 's');
    char description[76] = "label";
    for (int i = 0; i < 50; ++i) {
        Integer result(9);
        DefineStrVar(0, String("S"), String(longText.c_str()));
        SetTestType(6);
        EXPECT_FALSE(ExpMod("EXPMOD", description, &result, big, big, big));
        EXPECT_EQ(Decimal(result), "9");
        String factors("f");
        FactorNumber(0, &big, &factors, 1, 0, 0, 0, 0, 0);
        EXPECT_STREQ(factors.data, "f");
    }
    EXPECT_STREQ(description, "label");
}

TEST(SymbolTableStub, TestStoreReplacesTheStubWhileItLives) {
    {
        TestSymbolTable store;
        EXPECT_EQ(&CurrentSymbolStore(), &store);
        Integer value;
        EXPECT_TRUE(Evaluate(String("6*7"), &value, 0));
        EXPECT_EQ(Decimal(value), "42");
        {
            // Stores nest: when the inner one goes, the outer one is current again, not the stub.
            // They must therefore end in reverse order of creation, which the block scopes ensure.
            TestSymbolTable inner;
            EXPECT_EQ(&CurrentSymbolStore(), &inner);
        }
        EXPECT_EQ(&CurrentSymbolStore(), &store);
    }
    EXPECT_EQ(&CurrentSymbolStore(), &StubSymbolStore());
    // The same expression that gave 42 above fails again once the last test store has gone.
    Integer value(1);
    EXPECT_FALSE(Evaluate(String("6*7"), &value, 0));
}

}  // namespace
