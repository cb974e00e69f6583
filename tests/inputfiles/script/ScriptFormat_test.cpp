// The text formatting of SETS and ARSETS: conversions, arguments, escapes (with the 32-bit
// reading of \x), its failure texts, and output of any length.
#include "ScriptTestSupport.h"

namespace {

class ScriptFormatTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        reader_ = Open("END\n");
        ASSERT_NE(reader_, nullptr) << openError;
        // One value of each sign, since %x writes a negative number as a minus and its magnitude:
        // -ff.
        Integer x(255), neg(-255);
        DefineIntVar(kTable, String("X"), &x);
        DefineIntVar(kTable, String("N"), &neg);
        DefineStrVar(kTable, String("S"), String("text"));
        // Opening may report texts of its own, and the tests count messages from zero.
        sink_.Clear();
    }
    std::optional<std::string> Format(const std::string& text) {
        // The cast to a reference throws if Open made another kind of reader, so no null pointer
        // can be used. An empty optional means the format was refused.
        return dynamic_cast<ScriptFile&>(*reader_).FormatText(text.c_str());
    }
    std::unique_ptr<InputFile> reader_;
};

TEST_F(ScriptFormatTest, ConversionsEscapesAndArguments) {
    // The first ; without a backslash before it begins the arguments; empty ones are skipped and
    // spare ones ignored. %d evaluates its argument, while %s takes a string variable's text or
    // else the argument itself, blanks included. An octal escape needs three digits, so \12z stays
    // 12z. \x takes up to 19 digits, holds the value at 32 bits and keeps the low byte: 100000000
    // becomes FFFFFFFF, thus FF, and a 20th digit is plain text.
    struct Case {
        std::string format;
        std::string text;
    } cases[] = {
        {"Value %d;X", "Value 255"},
        {"Value %x;X", "Value ff"},
        {"Value %X;X", "Value FF"},
        {"%x %X;N;N", "-ff -FF"},
        {"Value %s;Y", "Value Y"},
        {"[%s];S", "[text]"},
        {"%d; 7", "7"},
        {"%s; 7", " 7"},
        {"%d%d;1;;2", "12"},
        {"%d;1;2;3", "1"},
        {"%%", "%"},
        {"100%", "100%"},
        {"%d %;5", "5 %"},
        {"a\\;b", "a;b"},
        {"\\\\;b", "\\;b"},
        {";%d", ""},  // a ; at the start begins the arguments
        {"\\x41\\101\\q", "AAq"},
        {"\\X4a\\x4A", "JJ"},
        {"\\xg", "xg"},
        {"\\12z", "12z"},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\\"\\'\\?\\\\", "\"'?\\"},
        {"end\\", "end\\"},
        {"\\x100000000Z", "\xFFZ"},
        {"\\x1234567890123456789A", std::string("\xFF") + "A"},
        {"\\x41414141414141414141", "\xFF" "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::optional<std::string> text = Format(c.format);
        ASSERT_TRUE(text.has_value()) << sink_.AllText();
        EXPECT_EQ(*text, c.text);
    }
    EXPECT_EQ(sink_.Count(), 0u);
}

TEST_F(ScriptFormatTest, ANulEndsTheStoredText) {
    // \x100 is 256, whose low byte is 0, so it ends the text just as \000 does and the Z is lost.
    // The other file name keeps this script apart from the one reader_ still has open.
    std::unique_ptr<InputFile> reader = Open("DIMS T\nSETS T, ab\\x100Z\nDIMS U\nSETS U, cd\\000Z\n", "t.scr");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, -1);
    // Table 1 belongs to the script opened in SetUp, table 2 to this one.
    EXPECT_EQ(store_.StrText(2, "T"), "ab");
    EXPECT_EQ(store_.StrText(2, "U"), "cd");
}

TEST_F(ScriptFormatTest, FailureTexts) {
    // A missing argument is noticed before the letter is looked at, so %q alone reports too few
    // arguments and %q;1 the unknown type. %s refuses the name of an integer variable instead of
    // printing it as text.
    struct Case {
        std::string format;
        std::string error;
    } cases[] = {
        {"%d%d;1", "Script-Error: Not enough arguments in string on line 1\n"},
        {"%q", "Script-Error: Not enough arguments in string on line 1\n"},
        {"%q;1", "Script-Error: Invalid argument type (do not know how to handle a %q) on line 1\n"},
        {"%d;1+", "Script-Error: Couldn't evaluate argument on line 1\nPossibly a number too big for alloca version of GMP\n"},
        {"%x;Y", "Script-Error: Couldn't evaluate argument on line 1\nPossibly a number too big for alloca version of GMP\n"},
        {"%s;X", "Script-Error: Invalid argument (variable not a string, but used an %s) 1\n"},
        {"%s;FACTORFOUND", "Script-Error: Invalid argument (variable not a string, but used an %s) 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        sink_.Clear();
        EXPECT_FALSE(Format(c.format).has_value());
        // Exactly one message: formatting stops at the first failure.
        ASSERT_EQ(sink_.Entries().size(), 1u);
        EXPECT_EQ(sink_.Entries()[0].text, c.error);
        EXPECT_TRUE(sink_.Entries()[0].forced);
    }
    DefineLabel(kTable, String("L"), 0);
    EXPECT_FALSE(Format("%s;L").has_value()) << "a label is a symbol but no string";
}

TEST_F(ScriptFormatTest, OutputOfAnyLengthIsProducedWhole) {
    const std::string big(250000, 'b');
    DefineStrVar(kTable, String("BIG"), String(big.c_str()));
    const std::string before(20000, '<'), after(20000, '>');
    // The result has 20000 + 250000 + 20000 + 61 characters, the last 61 being the digits of
    // 2^200.
    std::optional<std::string> text = Format(before + "%s" + after + "%d;BIG;2^200");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, before + big + after + "1606938044258990275541962092341162602522202993782792835301376");
}

TEST_F(ScriptFormatTest, TextsAreBounded) {
    const size_t bound = ScriptFile::kMaxTextLength;
    DefineStrVar(kTable, String("BIG"), String(std::string(bound, 'b').c_str()));
    // The case of two halves expects the full bound, so kMaxTextLength has to be even.
    DefineStrVar(kTable, String("HALF"), String(std::string(bound / 2, 'h').c_str()));
    const std::string tooLong = "Script-Error: Text too long on line 1\n";
    // The bound itself is allowed. Each refused case but the last adds one piece of another kind
    // to a text of that length, so that every way of appending is checked; nosuchname is no
    // variable and is appended as it stands.
    struct Case {
        const char* name;
        std::string format;
        size_t length;  // 0: refused
    } cases[] = {
        {"a variable of the bound", "%s;BIG", bound},
        {"two halves", "%s%s;HALF;HALF", bound},
        {"a character more", "%sx;BIG", 0},
        {"an escape more", "\\n%s;BIG", 0},
        {"a percent sign more", "%s%%;BIG", 0},
        {"a number more", "%s%d;BIG;1", 0},
        {"an argument text more", "%s%s;BIG;nosuchname", 0},
        {"three halves", "%s%s%s;HALF;HALF;HALF", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        std::optional<std::string> text = Format(c.format);
        if (c.length) {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(text->size(), c.length);
            EXPECT_EQ(sink_.Errors(), std::vector<std::string>{});
        } else {
            EXPECT_FALSE(text.has_value());
            EXPECT_EQ(sink_.Errors(), std::vector<std::string>{tooLong});
        }
    }
}

}  // namespace
