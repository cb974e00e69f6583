// The two PrZ readers through the factory: the kinds and their texts, the first candidate from
// the bracket or the sub-header, the count, positioning and reopening, resume, and truncated or
// malformed files.
#include <memory>
#include <string>
#include <vector>

#include "AbcTestSupport.h"
#include "PrzTestSupport.h"
#include "foundation/IniStore.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/PrzAbcdFile.h"
#include "inputfiles/PrzNewPGenFile.h"

namespace {

using PrzAbcdProbe = Probe<PrzAbcdFile>;
using PrzNewPGenProbe = Probe<PrzNewPGenFile>;

// These make gaps of 3, 4 and 15. The last comes from code 15, an escape adding 14, followed by
// code 0, which adds 1.
const std::string kStream("\x32\x0F", 2);  // codes 2, 3, 15, 0 at W = 4, E = 1

// The value 100 stands in the sub-header and again in the bracket of the text. The count covers
// that first candidate too, so count 4 uses up the whole of kStream.
std::string Generic(uint32_t count, unsigned char flags = 0) {
    return PrzHeaderBytes(0x21, flags, count) + PrzAbcdSub(100, "ABCD $a*2^7+1 [100]") + kStream;
}

// The NewPGen kind: twins 3*2^1000+-1 and gaps 2 and 4 (codes 1 and 3 at W = 4, E = 0).
std::string NewPGenKind(unsigned char flags = 0x08) {
    // Codes 1 and 3 share the single byte 0x31. The count of 3 covers k = 3 and the two values
    // decoded from it, 5 and 9.
    return PrzHeaderBytes(0x01, flags, 3) + PrzNewPGenSub(3, 1000, 9, "1000000:T:0:2:3") +
           PackCodes({1, 3}, 4);
}

class PrzTest : public AbcReaderTest {
protected:
    // Both settings are shared by all tests in the process, so a value left behind by one test
    // would reach the next.
    void TearDown() override {
        ShowSieveWarnings = false;
        IniStore::SetCurLinePtr(nullptr);
    }
};

// In the flag byte 0x01 doubles each gap, 0x02 selects Fermfact, 0x04 APSieve and 0x08 NewPGen;
// with no kind flag the file is generic. With 0x01 the gaps 3, 4 and 15 become 6, 8 and 30, hence
// 106, 114, 144. A count of 0 still opens and yields nothing. A null recognized text marks the
// NewPGen kind, which is checked by its message prefix instead.
TEST_F(PrzTest, KindsYieldTheCandidatesOfTheirTextFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* tag;
        const char* recognized;
        std::vector<std::string> expected;
    } cases[] = {
        {"generic", Generic(4), "PrZ_FILE", "Recognized ABCZ (Generic ABCD) Sieve file: \n",
         {"100*2^7+1", "103*2^7+1", "107*2^7+1", "122*2^7+1"}},
        {"generic, count 0", Generic(0), "PrZ_FILE", "Recognized ABCZ (Generic ABCD) Sieve file: \n", {}},
        {"generic, count 1", Generic(1), "PrZ_FILE", "Recognized ABCZ (Generic ABCD) Sieve file: \n",
         {"100*2^7+1"}},
        {"generic, gaps in steps of 2", Generic(4, 0x01), "PrZ_FILE",
         "Recognized ABCZ (Generic ABCD) Sieve file: \n", {"100*2^7+1", "106*2^7+1", "114*2^7+1", "144*2^7+1"}},
        {"Fermfact", PrzHeaderBytes(0x21, 0x02, 3) + PrzFermfactSub(3, 1000, 3, 99, 1000000) + kStream,
         "PrZ_FILE", "Recognized ABCZ (Fermfact) Sieve file: \n",
         {"3*2^1000+1", "6*2^1000+1", "10*2^1000+1"}},
        {"APSieve", PrzHeaderBytes(0x21, 0x04, 2) + PrzApSieveSub(7, 1, 2, "ABCD $a*2^5-1 [7]") + kStream,
         "PrZ_FILE", "Recognized ABCZ (APSieve) Sieve file: \n", {"7*2^5-1", "10*2^5-1"}},
        {"NewPGen", NewPGenKind(), "PrZ_NPG_FILE", nullptr,
         {"3*2^1000+1", "5*2^1000+1", "9*2^1000+1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks on the first and last message hold only if the sink has nothing left from the
        // case before.
        sink_.Clear();
        std::string error;
        auto reader = Open(c.bytes, &error);
        ASSERT_NE(reader, nullptr) << error;
        EXPECT_EQ(error, "");
        EXPECT_TRUE(reader->GetTypeName() == c.tag);
        EXPECT_EQ(DrainLines(*reader), c.expected);
        String line;
        // Asking again after the last candidate must keep giving -1.
        EXPECT_EQ(reader->GetNextLine(line, nullptr, nullptr), -1);
        const auto errors = sink_.Errors();
        ASSERT_FALSE(errors.empty());
        if (c.recognized) {
            EXPECT_EQ(errors.front(), c.recognized);
            EXPECT_EQ(errors.back(), "PrZ_ABCD File\n");
        } else {
            // A rfind limited to position 0 is a starts-with test; the rest of the message is left
            // open.
            EXPECT_EQ(errors.back().rfind("PrZ_NewPGen file: ", 0), 0u) << errors.back();
        }
    }
}

// With a value pointer the reader has to turn the text into a number, and an exponent this large
// is refused before that. Each of the three candidates is skipped with its own message, so the one
// call runs on to the end and returns -1. The text alone can still be read, as the last check
// shows.
TEST_F(PrzTest, ANewPGenSubHeaderBeyondAnyTestIsRefusedUnbuilt) {
    // n = 2^32 - 1 in the sub-header: 3*2^4294967295+1 and the two after it.
    const std::string bytes = PrzHeaderBytes(0x01, 0x08, 3) + PrzNewPGenSub(3, 0xFFFFFFFF, 9, "1000000:T:0:2:3") +
                              PackCodes({1, 3}, 4);
    auto reader = Open(bytes);
    ASSERT_NE(reader, nullptr);
    sink_.Clear();
    String line;
    Integer value;
    char valueSet = 0;
    EXPECT_EQ(reader->GetNextLine(line, &value, &valueSet), -1);
    // The flag must stay 0, or a caller would take the unset value for a candidate.
    EXPECT_EQ(valueSet, 0);
    const auto errors = sink_.Errors();
    ASSERT_EQ(errors.size(), 3u);
    for (const auto& e : errors) EXPECT_NE(e.find("the line is skipped"), std::string::npos) << e;
    EXPECT_EQ(DrainLines(*Open(bytes)),
              (std::vector<std::string>{"3*2^4294967295+1", "5*2^4294967295+1", "9*2^4294967295+1"}));
}

TEST_F(PrzTest, MalformedFilesDoNotOpen) {
    const std::string full = Generic(4);
    // Built by hand because PrzAbcdSub would append the NUL that this case has to lack.
    const std::string headerText = PrzHeaderBytes(0x21, 0, 4) + LittleEndian(100, 8) + "ABCD $a*2^7+1 [100]";
    // The cuts are placed by layout: 10 bytes end inside the 16-byte header, 20 bytes are four
    // into the first value, and 26 bytes end inside the n field of the NewPGen sub-header. Flags
    // 0x0A and 0x0C combine the NewPGen bit with Fermfact and APSieve.
    struct Case {
        const char* name;
        std::string bytes;
        std::string thrown;
    } cases[] = {
        {"cut at 10 bytes", full.substr(0, 10), "Error, Not a valid PrZ file"},
        {"cut inside the first value", full.substr(0, 20), "Error, Not a valid PrZ file"},
        {"header text without NUL", headerText, "Error, Not a valid PrZ file"},
        {"NewPGen kind cut inside its sub-header", NewPGenKind().substr(0, 26), "Error, Not a valid PrZ file"},
        {"no plain code (W 3, E 7)", PrzHeaderBytes(0xE0, 0, 4) + PrzAbcdSub(100, "ABCD $a+1 [100]") + "\xFF",
         "Error, Not a valid PrZ file"},
        {"NewPGen flag with Fermfact", NewPGenKind(0x0A), "Error, wrong constructor was called!\n"},
        {"NewPGen flag with APSieve", NewPGenKind(0x0C), "Error, wrong constructor was called!\n"},
        {"no [", PrzHeaderBytes(0x21, 0, 4) + PrzAbcdSub(1, "ABCD $a+1 100"),
         "Error, Not a valid PrZ_ABCD Sieve file, Can't find a [ char in the first line"},
        {"no ]", PrzHeaderBytes(0x21, 0, 4) + PrzAbcdSub(1, "ABCD $a+1 [100"),
         "Error, Not a valid PrZ_ABCD Sieve file, Can't find a ] char in the first line"},
        {"bad first value", PrzHeaderBytes(0x21, 0, 4) + PrzAbcdSub(1, "ABCD $a+1 [x]"),
         "Error, Not a valid PrZ_ABCD Sieve file, argument 1 in [] format not valid"},
        {"bad templates", PrzHeaderBytes(0x21, 0, 4) + PrzAbcdSub(1, "ABCD [1]"),
         "Invalid file.  The first line is not of a valid format!\n"},
        {"NewPGen kind with a bad NewPGen line", PrzHeaderBytes(0x01, 0x08, 3) + PrzNewPGenSub(3, 1, 1, "x"),
         "Invalid NewPGen file.  The first line is not of a valid format!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(Open(c.bytes, &error), nullptr);
        // The factory wraps the thrown text as it is, so a text ending in a line break has that
        // break in the middle of the message.
        EXPECT_EQ(error, "Error " + c.thrown + " opening file " + path_);
    }
}

TEST_F(PrzTest, OnlyTheBracketsFirstValueIsChecked) {
    // Count 2 allows the bracket's value and one decoded gap of 3.
    auto reader = Open(PrzHeaderBytes(0x21, 0, 2) + PrzAbcdSub(100, "ABCD $a*2^7+1 [100 x]") + kStream);
    ASSERT_NE(reader, nullptr);
    // The first candidate is the bracket's text; a data line gives its first word to $a.
    EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"100*2^7+1", "103*2^7+1"}));
}

TEST_F(PrzTest, SkipToLinePositionsTheAbcdKinds) {
    auto reader = OpenProbe<PrzAbcdFile>(Generic(4));
    String line;
    struct Step {
        int n;
        int result;
        const char* next;  // null: the next GetNextLine gives -1
    } steps[] = {{3, 0, "107*2^7+1"}, {1, 0, "100*2^7+1"}, {4, 0, "122*2^7+1"},
                 {5, 0, nullptr},     {2, 0, "103*2^7+1"}, {6, -1, nullptr}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.n);
        EXPECT_EQ(reader->SkipToLine(s.n), s.result);
        if (s.result == -1) {
            EXPECT_TRUE(reader->AtEnd());
        }
        if (s.next) {
            ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
            EXPECT_STREQ(line.data, s.next);
        } else {
            EXPECT_EQ(reader->GetNextLine(line, nullptr, nullptr), -1);
        }
    }
    // Read to the end (the file is closed there), then back to the start.
    EXPECT_EQ(reader->SkipToLine(1), 0);
    EXPECT_EQ(DrainLines(*reader).size(), 4u);
    // The stream has to be reopened here and the header and gaps read again from the start.
    EXPECT_EQ(reader->SkipToLine(1), 0);
    ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "100*2^7+1");
}

TEST_F(PrzTest, SkipToLinePositionsTheNewPGenKind) {
    auto reader = OpenProbe<PrzNewPGenFile>(NewPGenKind());
    String line;
    EXPECT_EQ(reader->SkipToLine(3), 0);
    ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "9*2^1000+1");
    // Every resume positions at least twice; none may leak or grow without end.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(reader->SkipToLine(2 + i % 3), 0);
    EXPECT_EQ(reader->SkipToLine(1), 0);
    EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"3*2^1000+1", "5*2^1000+1", "9*2^1000+1"}));
    EXPECT_EQ(reader->SkipToLine(1), 0) << "reopened after the end";
    ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "3*2^1000+1");
    EXPECT_EQ(reader->SkipToLine(5), -1);
    EXPECT_TRUE(reader->AtEnd());
    // The file gone: positioning ends the stream.
    std::remove(dir_.File("sieve.txt").c_str());
    EXPECT_EQ(reader->SkipToLine(1), -1);
}

TEST_F(PrzTest, ResumeThroughTheIniStore) {
    // Codes 0 to 8 are gaps 1 to 9, so the values are 10, 11, 13, 16, 20, 25, 31, 38, 46, 55. No
    // escape is among them, since the plain codes go up to 13.
    std::string bytes = PrzHeaderBytes(0x21, 0, 10) + PrzAbcdSub(10, "ABCD $a+0 [10]") +
                        PackCodes({0, 1, 2, 3, 4, 5, 6, 7, 8}, 4);
    std::string path = Fixture("resume.prz", bytes);
    // A store file left by an earlier run could otherwise make the first reader start in the
    // middle.
    std::remove("qorv.ini");
    {
        IniStore ini(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(DrainLines(*reader, 6).back(), "25+0");
    }
    IniStore ini(nullptr, false);
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
    ASSERT_NE(reader, nullptr);
    // The sixth candidate, 25, was handed out last and comes again: resuming repeats the line that
    // was current and does not skip it.
    EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"25+0", "31+0", "38+0", "46+0", "55+0"}));
}

TEST_F(PrzTest, HeaderFailureWhilePositioningEndsTheStream) {
    ShowSieveWarnings = true;
    auto reader = OpenProbe<PrzAbcdFile>(Generic(4));
    // The reader opened a complete file; now 12 bytes remain, fewer than the header's 16.
    // SkipToLine reads the header again, and the failure must come back as -1 and a warning, not
    // as an exception.
    WriteFileBytes(dir_.File("sieve.txt"), Generic(4).substr(0, 12));
    sink_.Clear();
    EXPECT_EQ(reader->SkipToLine(2), -1);
    EXPECT_TRUE(reader->AtEnd());
    EXPECT_EQ(sink_.Errors(),
              (std::vector<std::string>{"Warning, [Error, Not a valid PrZ file] parsing line will try to continue\n"}));
}

// OpenUntrustedInputFile gives a PrZ file its own reader, whereas it reads a script as plain
// lines.
TEST_F(PrzTest, UntrustedFactoryReadsPrzFiles) {
    std::string path = Fixture("work.prz", Generic(4));
    std::unique_ptr<InputFile> reader(OpenUntrustedInputFile(path.c_str(), nullptr, nullptr));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->GetTypeName() == "PrZ_FILE");
    EXPECT_EQ(DrainLines(*reader).size(), 4u);
}

}  // namespace
