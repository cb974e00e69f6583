// The ABCD reader: running sums, value rules, header failures, header switches inside the data,
// warnings, positioning and resume, the server's chunk form, and hostile files.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AbcTestSupport.h"
#include "foundation/IniStore.h"
#include "inputfiles/ClientGlobals.h"
#include "support/ExprEval.h"

namespace {

// Each case writes a small ABCD file through the fixture, opens it and compares everything the
// reader hands out with a fixed list. Where only the candidates matter the reader is built
// directly by OpenProbe; where the refusal text or the opening messages matter it comes from the
// factory. The candidates are drained with DrainLines, and the messages are read from sink_, which
// tests clear after opening so that only messages from reading remain. The warning switch and the
// current-line pointer are shared by the whole process, so TearDown puts them back after each
// test.
class AbcdTest : public AbcReaderTest {
protected:
    // Tests set ShowSieveWarnings to true and may leave by a failed ASSERT, so the reset cannot
    // sit at the end of their bodies. It runs after the readers and stores local to the body are
    // destroyed. A switch left on would add warnings to the sink of a later test in the same
    // process.
    void TearDown() override {
        ShowSieveWarnings = false;
        IniStore::SetCurLinePtr(nullptr);
    }

    // Opens without a store, so nothing is resumed and the list begins with the bracket's own
    // candidate, ahead of the one from the first increment line.
    std::vector<std::string> Expand(const std::string& bytes) {
        auto reader = OpenProbe<AbcdFile>(bytes);
        return DrainLines(*reader);
    }
};

// "1 1 ... 1" with count values.
std::string Ones(int count) {
    // No blank may follow the last value, because a trailing blank counts as one more, invalid
    // value: Ones(3) must be "1 1 1" and not "1 1 1 ".
    std::string s;
    for (int i = 0; i < count; ++i) s += i ? " 1" : "1";
    return s;
}

// The values count up from 0, so the text shows which position was used: Bracket(3) is "[0 1 2]",
// and with Bracket(26) the variable $a prints 0 and $z prints 25. As in Ones, no blank stands
// before the end, since "[5 6 ]" is refused for its argument 3.
std::string Bracket(int count) {
    std::string b = "[";
    for (int i = 0; i < count; ++i) {
        if (i) b += ' ';
        b += std::to_string(i);
    }
    return b + "]";
}

// The bracket's values form the first candidate and each accepted line then adds one increment to
// every sum: [3] with 2 and 4 gives 3, 5, 9. The bracket is printed as written but the sums are
// unsigned 64-bit numbers, so [-5] prints -5 first and after the increment 1 prints 2^64-4. Adding
// 2^64-1 wraps in the same way and takes 5 to 4. In the case of the bad lines "1  0" is refused
// because a second blank makes the next value count twice, giving three values for two sums.
TEST_F(AbcdTest, CandidatesAreTheRunningSums) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"one value", "ABCD $a*2^1000+1 [3]\n2\n4\n", {"3*2^1000+1", "5*2^1000+1", "9*2^1000+1"}},
        {"two values", "ABCD $a*$b^2+1 [10 5]\n1 1\n", {"10*5^2+1", "11*6^2+1"}},
        {"negative increment", "ABCD $a+0 [10]\n-3\n", {"10+0", "7+0"}},
        {"signed bracket, unsigned sums", "ABCD $a+0 [-5]\n1\n", {"-5+0", "18446744073709551612+0"}},
        {"the increment 0 repeats", "ABCD $a+0 [5]\n0\n", {"5+0", "5+0"}},
        {"2^64-1 acts as -1", "ABCD $a+0 [5]\n18446744073709551615\n", {"5+0", "4+0"}},
        {"with one value the rest of the line is ignored", "ABCD $a+0 [5]\n1 x y\n", {"5+0", "6+0"}},
        {"bad lines leave the sums alone", "ABCD $a.$b [1 2]\nx\n-0\n5 \n1 2 3\n1\n1  0\n1 1\n",
         {"1.2", "2.3"}},
        {"two blanks: the second value twice", "ABCD $a.$b.$c [0 0 0]\n1  2\n", {"0.0.0", "1.2.2"}},
        {"empty and blank lines are skipped", "ABCD $a+0 [1]\n\n   \n\t\n2\n", {"1+0", "3+0"}},
        {"leading blanks before an increment", "ABCD $a+0 [1]\n   2\n", {"1+0", "3+0"}},
        {"last line without a line end", "ABCD $a+0 [1]\n2", {"1+0", "3+0"}},
        {"blanks after '[' are skipped", "ABCD $a+0 [ \t 4]\n1\n", {"4+0", "5+0"}},
        {"26 values", "ABCD $a$z " + Bracket(26) + "\n" + Ones(26) + "\n", {"025", "126"}},
        {"the server's chunk header", "ABCD $a*2^1000+1 [12345] // x\n1\n", {"12345*2^1000+1", "12346*2^1000+1"}},
        {"start value 100 with increments 2, 4", "ABCD $a*2^1000+1 [100]\n2\n4\n",
         {"100*2^1000+1", "102*2^1000+1", "106*2^1000+1"}},
        {"a carried start value at and above 2^63, written unsigned",
         "ABCD $a+0 [18446744073709551611]\n1\n", {"18446744073709551611+0", "18446744073709551612+0"}},
        {"options after the bracket", "ABCD $a*2^$b+1 [100 5] // {number_primes,$b,1}\n1 1\n",
         {"100*2^5+1", "101*2^6+1"}},
    };
    for (const auto& c : cases) {
        ForEachLineEnd(c.name, c.bytes, [&](const std::string& bytes) {
            auto reader = OpenProbe<AbcdFile>(bytes);
            EXPECT_EQ(DrainLines(*reader), c.expected);
            String line;
            // The end must be stable: another call after the last candidate still returns -1 and
            // does not start the file again.
            EXPECT_EQ(reader->GetNextLine(line, nullptr, nullptr), -1);
        });
    }
}

// The argument number in the text is the position of the first value that does not parse, counted
// from 1, so an empty bracket fails at 1 and a trailing blank after two values at 3. There is one
// value for each letter from $a to $z, which is why the 27th is refused. For "]5[" the complaint
// is about the ']', as only one that follows the '[' counts.
TEST_F(AbcdTest, RefusedHeadersTable) {
    const std::string notAbcd = "Error, Not a valid ABCD Sieve file";
    struct Case {
        const char* name;
        std::string bytes;
        std::string thrown;
    } cases[] = {
        {"no ']'", "ABCD $a+1 [5\n", notAbcd + ", Can't find a ] char in the first line"},
        {"no '['", "ABCD $a+1 5\n", notAbcd + ", Can't find a [ char in the first line"},
        {"']' before '['", "ABCD $a+1 ]5[\n", notAbcd + ", Can't find a ] char in the first line"},
        {"bad first value", "ABCD $a+1 [x]\n", notAbcd + ", argument 1 in [] format not valid"},
        {"empty bracket", "ABCD $a+1 []\n", notAbcd + ", argument 1 in [] format not valid"},
        {"bad second value", "ABCD $a+$b [5 x]\n", notAbcd + ", argument 2 in [] format not valid"},
        {"trailing blank in the bracket", "ABCD $a+$b [5 6 ]\n", notAbcd + ", argument 3 in [] format not valid"},
        {"27 values", "ABCD $a+1 " + Bracket(27) + "\n", notAbcd + ", argument 27 in [] format not valid"},
        {"too short without the bracket", "ABCD [5]\n",
         "Invalid file.  The first line is not of a valid format!\n"},
    };
    for (const auto& c : cases) {
        ForEachLineEnd(c.name, c.bytes, [&](const std::string& bytes) {
            std::string error;
            // Open also sets path_, which the expected text below needs, so it has to run before
            // the comparison. The factory turns the reader's exception into a null reader and puts
            // "Error " before the thrown text and the path after it.
            auto reader = Open(bytes, &error);
            EXPECT_EQ(reader, nullptr);
            EXPECT_EQ(error, "Error " + c.thrown + " opening file " + path_);
        });
    }
    // Constructing the reader on an empty file does not throw; the header is read, and refused, in
    // AttachIni. ADD_FAILURE keeps the test from passing when no exception comes.
    AbcdFile empty(Fixture("empty.txt", "").c_str());
    try {
        empty.AttachIni(nullptr);
        ADD_FAILURE() << "an empty file opened";
    } catch (const ReaderError& e) {
        EXPECT_EQ(e.what(), notAbcd);
    }
}

// The data before the switch leaves the sum at 5, and an increment of 1 follows the signature
// line. An accepted header starts again from its own bracket, so [7] gives 7 and then 8. A refused
// one must change neither templates nor sums, so the next candidate is 6*2^1000+1. In the last
// case the '$' is used up by the signature, the template is the plain text a*2^9+1, and the same
// text comes out for the bracket and for the increment.
TEST_F(AbcdTest, HeaderSwitchesInsideTheData) {
    const std::string start = "ABCD $a*2^1000+1 [3]\n2\n";
    struct Case {
        const char* name;
        std::string signature;
        std::vector<std::string> expected;
        bool accepted = false;  // taken as a header
    } cases[] = {
        {"a new header", "ABCD $a*2^999+1 [7]", {"3*2^1000+1", "5*2^1000+1", "7*2^999+1", "8*2^999+1"}, true},
        {"a new header with two values", "ABCD $a*$b^2+1 [7 2]",
         {"3*2^1000+1", "5*2^1000+1", "7*2^2+1"}, true},  // "1" has too few values for it
        {"no bracket: skipped", "ABCD $a*2^999+1 7", {"3*2^1000+1", "5*2^1000+1", "6*2^1000+1"}},
        {"no ']': skipped", "ABCD $a*2^999+1 [7", {"3*2^1000+1", "5*2^1000+1", "6*2^1000+1"}},
        {"bad value: skipped, sums kept", "ABCD $a*2^999+1 [x]",
         {"3*2^1000+1", "5*2^1000+1", "6*2^1000+1"}},
        {"no templates: skipped, templates kept", "ABCD [5]", {"3*2^1000+1", "5*2^1000+1", "6*2^1000+1"}},
        {"bad template: skipped", "ABCD $1 [5]", {"3*2^1000+1", "5*2^1000+1", "6*2^1000+1"}},
        {"27 values: skipped", "ABCD $a*2^999+1 " + Bracket(27), {"3*2^1000+1", "5*2^1000+1", "6*2^1000+1"}},
        {"a tab after ABCD", "ABCD\t$a*2^9+1 [7]", {"3*2^1000+1", "5*2^1000+1", "7*2^9+1", "8*2^9+1"}, true},
        // The fourth character is the signature's, as for "ABC ": here the '$' is taken.
        {"no blank after ABCD", "ABCD$a*2^9+1 [7]", {"3*2^1000+1", "5*2^1000+1", "a*2^9+1", "a*2^9+1"}, true},
    };
    for (const auto& c : cases) {
        // The refused or accepted signature always stands between known data, so both its own
        // effect and what it leaves behind show in one list.
        ForEachLineEnd(c.name, start + c.signature + "\n1\n", [&](const std::string& bytes) {
            EXPECT_EQ(Expand(bytes), c.expected);
        });
        // What the server asks before it takes a signature as the next chunk's header.
        EXPECT_EQ(AbcdFile::AcceptsHeader((c.signature + "\n").c_str()), c.accepted) << c.name;
    }
}

// The option allows two composites for each $b, and the description printed at opening carries
// that number. The count of entries is asserted first because the checks below index into the
// list.
TEST_F(AbcdTest, OpeningPrintsRecognitionAndForcedDescription) {
    auto reader = Open("ABCD $a*2^$b+1 [3 100] // {number_comps,$b,2}\n1 1\n");
    ASSERT_NE(reader, nullptr);
    auto entries = sink_.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Recognized ABCD Sieve file: \n");
    EXPECT_FALSE(entries[0].forced);
    EXPECT_EQ(entries[1].text, "ABCD File Processing for at most 2 Composites\n\n");
    EXPECT_TRUE(entries[1].forced);
    EXPECT_TRUE(reader->GetTypeName() == "ABCD_FILE");
}

// A new header replaces the templates and sums; the result limit of the old one stays in force
// unless the new header brings its own.
TEST_F(AbcdTest, ResultLimitAcrossAHeaderSwitch) {
    // The first header allows one prime per $b. After 3*2^100+1 is reported prime, 5*2^100+1 is
    // held back in every case. If the old limit goes on, it also holds back 5*2^100-1 and
    // 7*2^100-1, and only 7*2^101-1 with its new exponent comes through. With a fresh or ended
    // limit both candidates at exponent 100 appear again.
    struct Case {
        const char* name;
        std::string newOptions;
        std::vector<std::string> next;
    } cases[] = {
        {"the old limit goes on", "", {"7*2^101-1"}},
        {"a new limit starts afresh", "// {number_primes,$b,1}", {"5*2^100-1", "7*2^100-1", "7*2^101-1"}},
        {"a new invalid limit option ends the limit", "// {number_primes,$B,1}",
         {"5*2^100-1", "7*2^100-1", "7*2^101-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = OpenProbe<AbcdFile>("ABCD $a*2^$b+1 [3 100] // {number_primes,$b,1}\n2 0\nABCD $a*2^$b-1 [5 100] " +
                                          c.newOptions + "\n2 0\n0 1\n");
        String line;
        ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
        EXPECT_STREQ(line.data, "3*2^100+1");
        // The result has to be reported before the next candidate is asked for, since it is what
        // fills the limit for exponent 100. The drain below reports no results, so nothing it
        // reads can fill a limit.
        reader->ProcessResult(1, nullptr, nullptr);
        EXPECT_EQ(DrainLines(*reader), c.next);
    }
}

TEST_F(AbcdTest, WarningsOnlyWhenAsked) {
    const std::string bytes = "ABCD $a.$b [1 1]\nx\n1 y\n1 2 3\nABCD $a 7\n1 1\n";
    for (bool show : {false, true}) {
        SCOPED_TRACE(show ? "shown" : "silent");
        ShowSieveWarnings = show;
        auto reader = OpenProbe<AbcdFile>(bytes);
        sink_.Clear();
        // The candidates must be the same with and without warnings; the switch may change only
        // what is printed.
        EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"1.1", "2.2"}));
        std::vector<std::string> expected;
        if (show)
            expected = {"WARNING, Invalid line in ABCD file (error in argument 1 line 2)\n",
                        "WARNING, Invalid line in ABCD file (error in argument 2 line 3\n)",
                        "WARNING, Wrong number of arguments in ABCD file (ignoring line 4)\n",
                        "A new ABCD signature seen on line 5, switching to use this new format\n",
                        "Warning, [Error, Not a valid ABCD Sieve file, Can't find a [ char in the first "
                        "line] parsing line 5 will try to continue\n"};
        EXPECT_EQ(sink_.Errors(), expected);
        for (const auto& e : sink_.Entries()) EXPECT_TRUE(e.forced) << e.text;
    }
}

// A refused increment line is named by its first invalid value, also one past the expected
// count; only a line whose values are all valid is refused for their number.
TEST_F(AbcdTest, RefusedIncrementLinesNameTheirFault) {
    const std::string invalid = "WARNING, Invalid line in ABCD file (error in argument ";
    const std::string wrongNumber = "WARNING, Wrong number of arguments in ABCD file (ignoring line 2)\n";
    struct Case {
        const char* line;
        std::string warning;
    } cases[] = {
        {"x 2", invalid + "1 line 2)\n"},
        {"1 x", invalid + "2 line 2\n)"},
        {"1 2 x", invalid + "3 line 2\n)"},
        {"1 2 ", invalid + "3 line 2\n)"},
        {"1 2 3 x", invalid + "4 line 2\n)"},
        {"1 2 3", wrongNumber},
        {"1", wrongNumber},
    };
    ShowSieveWarnings = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto reader = OpenProbe<AbcdFile>(std::string("ABCD $a.$b [1 1]\n") + c.line + "\n1 1\n");
        sink_.Clear();
        EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"1.1", "2.2"}));
        EXPECT_EQ(sink_.Errors(), std::vector<std::string>{c.warning});
    }
}

// A sum depends on all increments before it, so moving back means adding them up again from the
// bracket. Position 3 gives 13 = 10 + 1 + 2, whatever had been read before the call.
TEST_F(AbcdTest, SkipToLineReadsFromTheStart) {
    auto reader = OpenProbe<AbcdFile>("ABCD $a+0 [10]\n1\n\n2\n3\n");
    EXPECT_EQ(DrainLines(*reader, 2).size(), 2u);
    EXPECT_EQ(reader->SkipToLine(1), 0);
    EXPECT_EQ(DrainLines(*reader, 1), std::vector<std::string>{"10+0"}) << "the bracket's text";
    EXPECT_EQ(reader->SkipToLine(3), 0);
    EXPECT_EQ(DrainLines(*reader, 1), std::vector<std::string>{"13+0"}) << "the second increment's sum";
    // A position past the end returns -1 and leaves the reader at its end, but not for good: a
    // later SkipToLine(1) makes it usable again.
    EXPECT_EQ(reader->SkipToLine(99), -1);
    EXPECT_TRUE(reader->AtEnd());
    String line;
    EXPECT_EQ(reader->GetNextLine(line, nullptr, nullptr), -1);
    // Read to the end (the file is closed there), then start again.
    EXPECT_EQ(reader->SkipToLine(1), 0);
    EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"10+0", "11+0", "13+0", "16+0"}));
    EXPECT_EQ(reader->SkipToLine(2), 0);
    EXPECT_EQ(DrainLines(*reader, 1), std::vector<std::string>{"11+0"});

    // Read to the end again (the file is closed), so the next start reopens the file: a header
    // that no longer parses then ends the stream with a warning.
    DrainLines(*reader);
    ShowSieveWarnings = true;
    // The new content has no bracket, so reopening meets the same fault that is thrown when a file
    // is first opened. Here it must come back as -1 and a warning, not as an exception.
    WriteFileBytes(dir_.File("sieve.txt"), "ABCD $a+0 10\n1\n");
    sink_.Clear();
    EXPECT_EQ(reader->SkipToLine(1), -1);
    EXPECT_TRUE(reader->AtEnd());
    EXPECT_EQ(sink_.Errors(), std::vector<std::string>{
                                  "Warning, [Error, Not a valid ABCD Sieve file, Can't find a [ char in "
                                  "the first line] parsing line will try to continue\n"});
    // A file that is gone.
    std::remove(dir_.File("sieve.txt").c_str());
    // A file that cannot be opened is reported in the same way, by the return value alone.
    EXPECT_EQ(reader->SkipToLine(1), -1);
}

TEST_F(AbcdTest, ResumeThroughTheIniStore) {
    // Bad lines counted inside the resume window make the start land one candidate early (the
    // candidate before is tested again); outside the window the start is exact. Never late.
    struct Case {
        const char* name;
        int badLinesBefore;  // the increment before which an empty and a bad line lie
        std::vector<std::string> resumed;
    } cases[] = {
        {"clean window", 2, {"31+0", "38+0"}},
        {"bad lines in the window", 4, {"25+0", "31+0"}},
    };
    for (const auto& c : cases) {
        std::string text = "ABCD $a+0 [10]\n";
        // For i = 4 and badLinesBefore = 4 this writes "\nx\n4\n", an empty line and a bad line
        // ahead of the increment. The sums are 10, 11, 13, 16, 20, 25, 31, 38, so seven candidates
        // end at 31.
        for (int i = 1; i <= 9; ++i) text += (i == c.badLinesBefore ? "\nx\n" : "") + std::to_string(i) + "\n";
        ForEachLineEnd(c.name, text, [&](const std::string& bytes) {
            std::string path = Fixture("resume.txt", bytes);
            // A position left by an earlier run or by the previous line-end form would move the
            // first start, so the store's file is removed each time.
            std::remove("qorv.ini");
            {
                // The block ends the first session before the second begins. The reader is
                // declared after the store and is therefore destroyed before it. The next session
                // starts with 31 again, the last candidate handed out.
                IniStore ini(nullptr, false);
                std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
                ASSERT_NE(reader, nullptr);
                EXPECT_EQ(DrainLines(*reader, 7).back(), "31+0");
            }
            {
                IniStore ini(nullptr, false);
                std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
                ASSERT_NE(reader, nullptr);
                EXPECT_EQ(DrainLines(*reader, 2), c.resumed);
            }
            // The file shortened after the stop: the resume reads past its end (the file is
            // closed there) and starts over.
            WriteFileBytes(path, "ABCD $a+0 [10]\n1\n");
            IniStore ini(nullptr, false);
            std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"10+0", "11+0"}));
        });
    }
}

// The texts are the numbers of the running sums: checked against sums kept by the test.
TEST_F(AbcdTest, GeneratedTextsEvaluateToTheRunningSums) {
    // The seed is fixed, so each run produces the same file and a failure can be repeated.
    std::mt19937_64 random(99);
    uint64_t a = 1000, b = 50;
    std::string bytes = "ABCD $a*2^$b-1 [1000 50]\n";
    std::vector<std::string> expected{*EvalExpr("1000*2^50-1")};
    for (int i = 0; i < 200; ++i) {
        // The increments for $a run from -500 to 1499 and those for $b from 0 to 2, so the
        // exponent never falls below its start value of 50.
        int64_t da = static_cast<int64_t>(random() % 2000) - 500, db = static_cast<int64_t>(random() % 3);
        // The cast makes a negative increment wrap as it does in the reader: adding 2^64-500 to an
        // unsigned number subtracts 500.
        a += static_cast<uint64_t>(da);
        b += static_cast<uint64_t>(db);
        bytes += std::to_string(da) + " " + std::to_string(db) + "\n";
        expected.push_back(*EvalExpr(std::to_string(a) + "*2^" + std::to_string(b) + "-1"));
    }
    auto lines = Expand(bytes);
    ASSERT_EQ(lines.size(), expected.size());
    // Values are compared and not texts, so this checks what a candidate means, independent of how
    // it is written.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(EvalExpr(lines[i]), expected[i]) << lines[i];
}

// In the overflow case 10^23-1 is printed as written, and adding 1 gives 10^23 modulo 2^64, which
// is 200376420520689664. The line of 70000 ones arrives in two pieces and so adds twice. Both
// pieces add the same 8198552921648689607, because 10^64 is a multiple of 2^64 and further ones no
// longer change the remainder. The case with NUL bytes passes its length of 20, as the literal
// would otherwise end at the first NUL.
TEST_F(AbcdTest, HostileFilesTable) {
    const std::string manyValues = Ones(40);
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        std::vector<std::string> expected;
    } cases[] = {
        {"more increments than 26 values", "ABCD $a$z " + Bracket(26) + "\n" + manyValues + "\n", true, {"025"}},
        {"overflowing values wrap", "ABCD $a+0 [99999999999999999999999]\n1\n", true,
         {"99999999999999999999999+0", "200376420520689664+0"}},
        {"signature lines only", "ABCD $a+0 [1]\nABCD\nABCD [\nABCD ]\nABCD [x]\nABCD [5]\n", true, {"1+0"}},
        {"NUL bytes", std::string("ABCD $a+0 [1]\n\0\0\n2\0x\n", 20), true, {"1+0", "3+0"}},
        {"a line longer than a read", "ABCD $a+0 [1]\n" + std::string(70000, '1') + "\n", true,
         {"1+0", "8198552921648689608+0", "16397105843297379215+0"}},
        {"a condition on an unused variable", "ABCD $a+0 [1] // -f{$c,7}\n2\n", true, {"1+0", "3+0"}},
        {"fewer values than variables", "ABCD $a+$b [1]\n2\n", true, {"", ""}},
        {"header of one empty bracket", "ABCD []\n", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto reader = Open(c.bytes, &error);
        ASSERT_EQ(reader != nullptr, c.opens) << error;
        if (!reader) continue;
        EXPECT_EQ(DrainLines(*reader), c.expected);
        // The condition text is global, so one stored by any case would still be there for the
        // next. The case with -f names $c, which its header does not use, and must leave the text
        // empty too.
        EXPECT_STREQ(ModularConditionText, "");
    }
}

}  // namespace
