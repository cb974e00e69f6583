// The result-file checker: the examination of result lines, bad and dropped lines with their
// numbering, the reports of ProcessResult, and positioning through bad lines.
#include "inputfiles/CheckFile.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "InputFileTestSupport.h"
#include "foundation/IniStore.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/OpenInputFile.h"

namespace {

// The tests derive from CheckFile to read what the reader has stored from a line: the expected
// outcome, the expected residue, the current text and the line count. GetNextLine returns the
// expression alone, so these cannot be seen through the call itself.
class CheckProbe : public CheckFile {
public:
    using CheckFile::CheckFile;
    int Line() const { return lineNumber; }
    bool ExpectPrp() const { return expectPrp; }
    uint64_t Residue() const { return expectedResidue; }
    std::string Current() const { return std::string(curLine.data, curLine.length); }
};

class CheckTest : public ReaderTest {
protected:
    // LastResidue is a global of the whole process. Tests here leave values such as 5 in it, and
    // another test expects it to start at 0, so it is put back after each test.
    void TearDown() override { LastResidue = 0; }

    std::unique_ptr<CheckProbe> OpenProbe(const std::string& bytes) {
        auto reader = std::make_unique<CheckProbe>(Fixture("results.txt", bytes).c_str());
        reader->AttachIni(nullptr);
        return reader;
    }
};

TEST_F(CheckTest, ResultLinesGiveTheExpressionAndTheRecordedOutcome) {
    const std::string longLine = "3*2^50+1 is composite: [0123456789ABCDEF] " + std::string(100, 'x');
    // In result, 0 means the line was accepted and 1 that it was bad. Residues are read as
    // upper-case hexadecimal. One shorter than 16 digits needs something after it: ABCD followed
    // by a blank is read, 15 digits ending the line are refused, and 16 digits there are accepted.
    // A recorded PRP expects the residue 1, although its line holds none.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        std::string expression;
        bool prp;
        uint64_t residue;
    } cases[] = {
        {"bracket residue", "1003*2^100+1 is composite: [0000000089ABCDEF]\n", 0, "1003*2^100+1", false, 0x89ABCDEF},
        {"PRP", "5 is 3-PRP! (0.00s)\n", 0, "5", true, 1},
        {"probable prime", "7 is a probable prime.\n", 0, "7", true, 1},
        {"RES64", "7 is not prime. RES64: ABCD (2.1s)\n", 0, "7", false, 0xABCD},
        {"Res64", "9 is not prime.  Res64: 0000000000001234  x\n", 0, "9", false, 0x1234},
        {"lower-case digits", "7 is not prime. RES64: abcd (2.1s)\n", 1, "", false, 0},
        {"15 digits at the line's end", "7 is not prime. RES64: 123456789ABCDEF\n", 1, "", false, 0},
        {"16 digits at the line's end", "7 is not prime. RES64: 123456789ABCDEF0\n", 0, "7", false, 0x123456789ABCDEF0},
        {"16 digits, then anything", "7 is composite: [123456789ABCDEF0x\n", 0, "7", false, 0x123456789ABCDEF0},
        {"RES64 and composite: the RES64 rule", "7 is composite. RES64: 00FF (1s)\n", 0, "7", false, 0xFF},
        {"RES64 without ' is '", "7 RES64: ABCD \n", 1, "", false, 0},
        {"PRP without ' is '", "7 PRP\n", 1, "", false, 0},
        {"composite near the start", "7 composite: [1]\n", 1, "", false, 0},
        {"composite with nothing after it", longLine + "\n9 is composite\n", 0, "3*2^50+1", false, 0x0123456789ABCDEF},
        {"comment and blank lines around", "// results\n\n  11 is a probable prime.  // x\n", 0, "11", true, 1},
        {"CRLF", "13 is composite: [00000000000000AB]\r\n", 0, "13", false, 0xAB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = OpenProbe(c.bytes);
        // The string starts with other text, so the rows with an empty expression prove that a bad
        // line clears the caller's string and does not just leave it alone.
        String out("junk");
        EXPECT_EQ(reader->GetNextLine(out, nullptr, nullptr), c.result);
        EXPECT_EQ(std::string(out.data), c.expression);
        // A bad line records no outcome of its own, so the prp and residue columns of those rows
        // are not compared.
        if (c.result == 0) {
            EXPECT_EQ(reader->ExpectPrp(), c.prp);
            EXPECT_EQ(reader->Residue(), c.residue);
            EXPECT_EQ(reader->Current(), c.expression);
        }
    }
    // After the long line, "9 is composite" is bad: its digits would lie beyond its end.
    auto reader = OpenProbe(longLine + "\n9 is composite\n");
    // The first line has 142 characters and the second 14. Digits of the first line that stayed in
    // a buffer could pass for the residue of the second if the reader looked past the second
    // line's end.
    String out;
    EXPECT_EQ(reader->GetNextLine(out, nullptr, nullptr), 0);
    EXPECT_EQ(reader->GetNextLine(out, nullptr, nullptr), 1);
    EXPECT_EQ(reader->Current(), "3*2^50+1") << "a bad line keeps the previous line";
    // The end has its own code, -1, so a caller can go on after a bad line (1) and still stop at
    // the end.
    EXPECT_EQ(reader->GetNextLine(out, nullptr, nullptr), -1);
}

TEST_F(CheckTest, BadAndDroppedLinesAreNotCounted) {
    auto reader = OpenProbe(
        "1 is a probable prime.\n7 is not prime.\nsome text\n2 is not prime. RES64: xyz \n"
        "3 is 3-PRP! (0s)\n4 is composite\n5 is a probable prime.\n");
    String out;
    std::vector<int> results;
    std::vector<std::string> expressions;
    int r;
    // The seven input lines can give at most seven results; the limit of 20 ends the loop if the
    // reader never returns -1.
    while ((r = reader->GetNextLine(out, nullptr, nullptr)) != -1 && results.size() < 20) {
        results.push_back(r);
        expressions.emplace_back(out.data);
    }
    // Seven lines give five results: "7 is not prime." and "some text" are dropped without a
    // result, while the xyz residue and the bare "4 is composite" each come back as 1.
    EXPECT_EQ(results, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(expressions, (std::vector<std::string>{"1", "", "3", "", "5"}));
    // Accepted lines alone move the number, which stands one above their count. The first bad line
    // follows one accepted line and is reported as 2, the second follows two and is reported as 3,
    // and after all three the number is 4.
    EXPECT_EQ(reader->Line(), 4);
    EXPECT_EQ(sink_.Errors(), (std::vector<std::string>{"Check File\n", "Bad line at line 2", "Bad line at line 3"}));
    for (const auto& e : sink_.Entries()) EXPECT_TRUE(e.forced) << e.text;
}

// Each row reads one recorded line, then reports an outcome for it, 1 for PRP and 0 for composite.
// An outcome that contradicts the record is reported by itself, without a look at the residues.
// Residues are compared when both sides say composite, and a LastResidue of 0 counts as none
// computed and gives no report.
TEST_F(CheckTest, ProcessResultReportsDifferences) {
    const std::string bracket = "1003*2^100+1 is composite: [0000000089ABCDEF]\n";
    const std::string res64 = "7 is not prime. RES64: ABCD (2.1s)\n";
    const std::string prp = "5 is 3-PRP! (0.00s)\n";
    const std::string head = "\n!!!Double Verify ERROR!!! testing ";
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        // For a line in the bracket form the top two bits are cleared before the comparison, and
        // the cleared value is stored back: 0xC000000089ABCDEF becomes 0x89ABCDEF and matches. The
        // RES64 form keeps all 64 bits.
        uint64_t lastResidue;
        // Residues are printed with at least nine digits, so 0x1234 appears as 000001234, while a
        // longer one such as C000000000000001 is printed whole.
        std::string report;  // "" = no report
        uint64_t residueAfter;
    } cases[] = {
        {"same bracket residue", bracket, 0, 0x89ABCDEF, "", 0x89ABCDEF},
        {"top two bits cleared", bracket, 0, 0xC000000089ABCDEF, "", 0x89ABCDEF},
        {"bracket mismatch", bracket, 0, 0x1234,
         head + "1003*2^100+1: Residue mismatch.\nExpected residue: [089ABCDEF] residue computed: [000001234]\n\n",
         0x1234},
        {"RES64 match", res64, 0, 0xABCD, "", 0xABCD},
        {"RES64 mismatch", res64, 0, 0x1234,
         head + "7: Residue mismatch.\nExpected residue: RES64: 00000ABCD residue computed: RES64: 000001234\n\n",
         0x1234},
        {"RES64 keeps the top bits", res64, 0, 0xC000000000000001,
         head + "7: Residue mismatch.\nExpected residue: RES64: 00000ABCD residue computed: RES64: C000000000000001\n\n",
         0xC000000000000001},
        {"no residue computed", res64, 0, 0, "", 0},
        {"PRP where composite was recorded", res64, 1, 5, head + "7: PRP result NOT expected.\n", 5},
        {"composite where PRP was recorded", prp, 0, 5, head + "5: PRP result WAS expected.\n", 5},
        {"PRP again", prp, 1, 5, "", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = OpenProbe(c.bytes);
        String out, report("old");
        ASSERT_EQ(reader->GetNextLine(out, nullptr, nullptr), 0);
        // The computed residue reaches ProcessResult through this global and not as an argument,
        // so it has to be set before the call.
        LastResidue = c.lastResidue;
        // The flag starts as neither 0 nor 1, so both outcomes must have been written by the call.
        char hasReport = 7;
        reader->ProcessResult(c.result, &hasReport, &report);
        EXPECT_EQ(hasReport, c.report.empty() ? 0 : 1);
        if (!c.report.empty()) {
            EXPECT_EQ(std::string(report.data), c.report);
        }
        EXPECT_EQ(LastResidue, c.residueAfter);
        // Without a report pointer nothing is touched.
        hasReport = 7;
        reader->ProcessResult(c.result, &hasReport, nullptr);
        EXPECT_EQ(hasReport, 7);
        // No expectation follows; the call just has to return when the flag pointer is null.
        reader->ProcessResult(c.result, nullptr, &report);
    }
}

TEST_F(CheckTest, FactoryAndPositioning) {
    std::string path = Fixture("r.txt", "7 is composite: [00000000000000AB]\nbad composite\n9 is a probable prime.\n"
                                        "11 is 3-PRP! (0s)\n");
    char* error = nullptr;
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, &error));
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_TRUE(reader->GetTypeName() == "CHECK_FILE");
    // Positioning reads through the bad line: only the end stops it.
    EXPECT_EQ(reader->SkipToLine(3), 3);
    String out;
    ASSERT_EQ(reader->GetNextLine(out, nullptr, nullptr), 0);
    EXPECT_STREQ(out.data, "11");
    EXPECT_EQ(reader->SkipToLine(9), -1);
    // A line that is long but under a piece is one line; the plain reader would cut it.
    const std::string expression(60000, '7');
    std::string longPath = Fixture("long.txt", expression + " is a probable prime.\n");
    std::unique_ptr<InputFile> longReader(OpenInputFile(longPath.c_str(), nullptr, nullptr));
    ASSERT_NE(longReader, nullptr);
    ASSERT_EQ(longReader->GetNextLine(out, nullptr, nullptr), 0);
    EXPECT_EQ(out.length, expression.size());
    int line = 0, raw = 0;
    longReader->GetLineNumbers(&line, &raw);
    EXPECT_EQ(raw, 2) << "one piece";
}

}  // namespace

namespace {

// A bad line inside the resume window is no line: the resume still lands on the line in
// progress.
TEST_F(CheckTest, ResumeLandsOnTheLineInProgressPastBadLines) {
    // The bad line stands before 4, so the seven calls below give 1, 2, 3, a bad line, 4, 5 and 6.
    // A resume that counted the bad line would land beside 6.
    std::string text;
    for (int i = 1; i <= 8; ++i) {
        if (i == 4) text += "x is composite\n";  // bad
        text += std::to_string(i) + " is a probable prime.\n";
    }
    std::string path = Fixture("resume.txt", text);
    // A position left by an earlier run would move the first reader's start.
    std::remove("qorv.ini");
    {
        // The scope destroys the first reader and its store before the second pair opens, as
        // between two runs of the client.
        IniStore ini(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
        ASSERT_NE(reader, nullptr);
        String out;
        for (int i = 0; i < 7; ++i) reader->GetNextLine(out, nullptr, nullptr);
        EXPECT_STREQ(out.data, "6");
    }
    IniStore ini(nullptr, false);
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
    ASSERT_NE(reader, nullptr);
    String out;
    ASSERT_EQ(reader->GetNextLine(out, nullptr, nullptr), 0);
    EXPECT_STREQ(out.data, "6");
    // This pointer is static in IniStore and outlives the store and reader of this test, so it is
    // cleared for the tests that follow.
    IniStore::SetCurLinePtr(nullptr);
}

}  // namespace
