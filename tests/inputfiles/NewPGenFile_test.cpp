// The NewPGen reader: every row of the type table with its group and description, group
// progression and reports, the number handed over with the text (checked against an
// independent evaluation), header failures, the server's chunk use, positioning, resume and
// hostile files.
#include <gmp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "InputFileTestSupport.h"
#include "foundation/IniStore.h"
#include "foundation/Integer.h"
#include "inputfiles/NewPGenFile.h"
#include "inputfiles/OpenInputFile.h"
#include "support/ExprEval.h"

namespace {

// Compared whole, trailing line break included: the table test counts exact matches among the
// printed entries, and the test of foreign endings expects this as the one entry printed.
constexpr char kProblem[] = "NewPGen processing problem! What the heck kind of format is this???\n";
// This text carries its own line break, so in an error from the factory the break falls in the
// middle, before " opening file ".
constexpr char kInvalid[] = "Invalid NewPGen file.  The first line is not of a valid format!\n";

// Reaches the reader's line counter and end flag.
class NewPGenProbe : public NewPGenFile {
public:
    using NewPGenFile::NewPGenFile;
    int Line() const { return lineNumber; }
    // Set once reading or skipping runs out of lines. A later skip back to an existing line has to
    // clear it again.
    bool AtEnd() const { return atEnd; }
};

// Copies by length and not up to a NUL, so a text with a stray byte in it or a wrong length shows
// up in a comparison.
std::string Text(const String& s) { return std::string(s.data, s.length); }

// Itoa returns an array that the caller owns. The digits are copied first and the array is
// released with delete[], which matches how it has to be freed here.
std::string Decimal(const Integer& v) {
    char* digits = v.Itoa(10);
    std::string text(digits);
    delete[] digits;
    return text;
}

// Builds the first line of a sieve file with a fixed limit of 1000000. The mode is written in
// decimal, so Header('T', 0, 2, 0x83) gives "1000000:T:0:2:131", and a mode of -1 is written as
// "-1".
std::string Header(char type, int length, int base, int mode) {
    return "1000000:" + std::string(1, type) + ":" + std::to_string(length) + ":" +
           std::to_string(base) + ":" + std::to_string(mode) + "\n";
}

// One member handed out: its text, and whether a number came with it.
struct Member {
    std::string text;
    // True only when the reader set its flag to exactly 1. The number itself is not kept, because
    // AllPrime has compared it by then.
    bool valued;
};

class NewPGenTest : public ReaderTest {
protected:
    // The current-line pointer is static state of IniStore and outlives a test's reader. Clearing
    // it keeps one test's pointer from being seen by the next.
    void TearDown() override { IniStore::SetCurLinePtr(nullptr); }

    // Makes the reader without the factory, because the factory returns a plain InputFile that
    // does not show the line counter. AttachIni therefore has to be called here, with null for no
    // store, before the first line is asked for.
    std::unique_ptr<NewPGenProbe> OpenProbe(const std::string& bytes) {
        auto reader = std::make_unique<NewPGenProbe>(Fixture("sieve.txt", bytes).c_str());
        reader->AttachIni(nullptr);
        return reader;
    }

    // The factory's reader, or null with error holding its text.
    std::unique_ptr<InputFile> Open(const std::string& bytes, std::string* error = nullptr,
                                    bool restricted = false) {
        // The path is kept in a member because the factory's error text ends with it and the
        // header test rebuilds that text.
        path_ = Fixture("sieve.txt", bytes);
        // Starts null and is turned into an empty string below, so a caller's error is overwritten
        // on success too and cannot hold the text of an earlier open.
        char* text = nullptr;
        std::unique_ptr<InputFile> reader(restricted ? OpenUntrustedInputFile(path_.c_str(), nullptr, &text)
                                                     : OpenInputFile(path_.c_str(), nullptr, &text));
        if (error) *error = text ? text : "";
        return reader;
    }

    // Every member the reader hands out when each one is reported prime, with its number
    // checked against an independent evaluation of its text.
    static std::vector<Member> AllPrime(InputFile& reader, size_t limit = 100) {
        // The limit bounds the loop for a reader that does not end. A caller that expects more
        // than 100 members has to pass its own.
        std::vector<Member> members;
        String text;
        Integer value;
        // Not reset between rounds, so the reader has to write 0 itself for a member without a
        // number. A flag left at 1 would mark that member as valued.
        char valueSet = 0;
        while (members.size() < limit && reader.GetNextLine(text, &value, &valueSet) == 0) {
            members.push_back({Text(text), valueSet == 1});
            if (valueSet) {
                // The fallback "?" can equal no decimal number, so a text that cannot be evaluated
                // fails here instead of being passed over.
                EXPECT_EQ(Decimal(value), EvalExpr(Text(text)).value_or("?")) << Text(text);
            }
            char has = 0;
            String report;
            // Reporting a prime is what moves the reader to the next member of the same group.
            // Without this call the next GetNextLine would go on to the next data line, and only
            // first members would be seen.
            reader.ProcessResult(1, &has, &report);
        }
        return members;
    }

    std::string path_;
};

// Opens a file with one data line for each row, reports every member prime so that the whole group
// comes out, and compares the texts, the numbers and the printed description. The rows with chain
// length 7 show the cap of 5 links (ten members for type 3, which has two per link). Length 0
// still yields one member.
TEST_F(NewPGenTest, EveryTypeRowYieldsItsGroupAndDescription) {
    // k = 7 and n = 12 on the only data line; 'v' marks a member handed out with its number.
    struct Row {
        const char* name;
        std::string header;
        std::vector<std::string> members;
        // One character per member, in the order handed out. For "v-" the first member came with
        // its number and the second as text alone.
        const char* valued;
        // Without the leading "NewPGen file: " and the final line break, which the check adds.
        // Chain rows show n - 1, so n = 12 appears as 2^11 there. An empty string stands for the
        // row whose notice takes the place of the description.
        std::string description;
        // Only the row "P SG pair" expects one: its second member, 2*7*2^12+3, is asked for with a
        // number and has none. The same pair in a primorial file prints nothing.
        int problems = 0;  // processing-problem texts printed
    } rows[] = {
        {"T twin", Header('T', 0, 2, 3), {"7*2^12+1", "7*2^12-1"}, "vv", "Twin k*2^12+-1 "},
        {"T twin primorial", Header('T', 0, 2, 0x43), {"7*12#+1", "7*12#-1"}, "vv",
         "primorial Twin k*12#+-1 "},
        {"T triplet", Header('T', 0, 2, 0x83), {"7*2^12+1", "7*2^12-1", "7*2^12+5"}, "vvv", "3-Tuple "},
        {"T triplet primorial", Header('T', 0, 2, 0xC3), {"(7*12#)/5+1", "(7*12#)/5-1", "(7*12#)/5+5"},
         "vvv", "primorial 3-Tuple "},
        {"T quadruplet", Header('T', 0, 2, 0x883), {"7*2^12+1", "7*2^12-1", "7*2^12+5", "7*2^12+7"},
         "vvvv", "4-Tuple "},
        {"T quadruplet primorial", Header('T', 0, 2, 0x8C3),
         {"(7*12#)/35+1", "(7*12#)/35-1", "(7*12#)/35+5", "(7*12#)/35+7"}, "vvvv", "primorial 4-Tuple "},
        {"A even base", Header('A', 0, 2, 0), {"2^12+2*7-1"}, "-", "Consecutive Primes in AP "},
        {"A odd base ends in -2", Header('A', 0, 3, 0), {"3^12+2*7-2"}, "-", "Consecutive Primes in AP "},
        {"A primorial", Header('A', 0, 3, 0x40), {"12#+2*7-1"}, "-", "primorial Consecutive Primes in AP "},
        {"P", Header('P', 0, 2, 1), {"7*2^12+1"}, "v", "k*2^12+1 "},
        {"P mode-K", Header('P', 0, 2, 0x101), {"7*2^12+1"}, "-", "mode-K sieve 7*2^n+1 "},
        {"P fixed k", Header('P', 0, 2, 0x8001), {"2^12+7"}, "-", "2^n+7 Fixed_K "},
        {"P SG pair", Header('P', 0, 2, 0x1001), {"7*2^12+1", "2*7*2^12+3"}, "v-",
         "SG k*2^12+1 & 2k*2^12+3 ", 1},
        {"P SG pair in a primorial file", Header('P', 0, 2, 0x1041), {"7*2^12+1", "2*7*2^12+3"}, "--",
         "primorial SG k*2^12+1 & 2k*2^12+3 "},
        {"P primorial", Header('P', 0, 2, 0x41), {"7*12#+1"}, "v", "primorial k*12#+1 "},
        {"P PrimoProth", Header('P', 0, 2, 0x141), {"7#*2^12+1"}, "-", "primorial PrimoProth 7#*2^n+1 "},
        {"P primorial with fixed k", Header('P', 0, 2, 0x8041), {"7*12#+1"}, "-", "primorial k*12#+1 "},
        {"M", Header('M', 0, 5, 2), {"7*5^12-1"}, "v", "k*5^12-1 "},
        {"M mode-K", Header('M', 0, 2, 0x102), {"7*2^12-1"}, "-", "mode-K sieve 7*2^n-1 "},
        {"M fixed k", Header('M', 0, 2, 0x8002), {"2^12-7"}, "-", "2^n-7 Fixed_K "},
        {"M primorial", Header('M', 0, 2, 0x42), {"7*12#-1"}, "v", "primorial k*12#-1 "},
        {"M PrimoProth", Header('M', 0, 2, 0x142), {"7#*2^12-1"}, "-", "primorial PrimoProth 7#*2^n-1 "},
        {"S", Header('S', 0, 2, 0x0A), {"7*2^12-1", "7*2^(12+1)-1"}, "--", "SG k*2^12-1 & k*2^(12+1)-1 "},
        {"S 2k", Header('S', 0, 2, 0x40A), {"7*2^12-1", "2*7*2^12-1"}, "--", "SG k*2^12-1 & 2k*2^12-1 "},
        {"S primorial", Header('S', 0, 2, 0x44A), {"7*12#-1", "2*7*12#-1"}, "--",
         "primorial SG k*12#-1 & 2k*12#-1 "},
        {"C", Header('C', 0, 2, 0x05), {"7*2^12+1", "7*2^(12+1)+1"}, "--", "CC k*2^12+1 & k*2^(12+1)+1 "},
        {"C 2k", Header('C', 0, 2, 0x405), {"7*2^12+1", "2*7*2^12+1"}, "--", "CC k*2^12+1 & 2k*2^12+1 "},
        {"C primorial", Header('C', 0, 2, 0x45), {"7*12#+1", "2*7*12#+1"}, "--",
         "primorial CC k*12#+1 & 2k*12#+1 "},
        {"B", Header('B', 0, 2, 0x0F), {"7*2^12+1", "7*2^12-1", "7*2^(12+1)+1", "7*2^(12+1)-1"}, "----",
         "BiTwin k*2^12+1 "},
        {"B 2k", Header('B', 0, 2, 0x40F), {"7*2^12+1", "7*2^12-1", "2*7*2^12+1", "2*7*2^12-1"}, "----",
         "BiTwin k*2^12+1 "},
        {"B primorial", Header('B', 0, 2, 0x44F), {"7*12#+1", "7*12#-1", "2*7*12#+1", "2*7*12#-1"}, "----",
         "primorial BiTwin k*12#+1 "},
        {"J", Header('J', 0, 2, 0x0B), {"7*2^12-1", "7*2^12+1", "7*2^(12+1)-1"}, "---",
         "Twin SG k*2^12+-1 & k*2^(12+1)-1 "},
        {"J 2k", Header('J', 0, 2, 0x40B), {"7*2^12-1", "7*2^12+1", "2*7*2^12-1"}, "---",
         "Twin SG k*2^12+-1 & 2k*2^12-1 "},
        {"J primorial", Header('J', 0, 2, 0x4B), {"7*12#-1", "7*12#+1", "2*7*12#-1"}, "---",
         "primorial Twin SG k*12#+-1 & 2k*12#-1 "},
        {"K", Header('K', 0, 2, 0x07), {"7*2^12+1", "7*2^12-1", "7*2^(12+1)+1"}, "---",
         "Twin CC k*2^12+-1 & k*2^(12+1)+1 "},
        {"K 2k", Header('K', 0, 2, 0x407), {"7*2^12+1", "7*2^12-1", "2*7*2^12+1"}, "---",
         "Twin CC k*2^12+-1 & 2k*2^12+1 "},
        {"K primorial", Header('K', 0, 2, 0x47), {"7*12#+1", "7*12#-1", "2*7*12#+1"}, "---",
         "primorial Twin CC k*12#+-1 & 2k*12#+1 "},
        {"Y", Header('Y', 0, 2, 0), {"7*2^12+1", "7*2^12-1", "7*2^(12-1)+1", "7*2^(12+1)+1"}, "----",
         "Lucky Plus k*2^12+1 & k*b^(n-1)+1 & k*b^(n+1)+1 "},
        {"Y primorial", Header('Y', 0, 2, 0x40), {"7*12#+1", "7*12#-1", "(7*12#)/2+1", "2*7*12#+1"}, "----",
         "primorial Lucky Plus k*12#+1 & (k*n#)/2+1 2kn#+1 "},
        {"Z", Header('Z', 0, 2, 0), {"7*2^12-1", "7*2^12+1", "7*2^(12-1)-1", "7*2^(12+1)-1"}, "----",
         "Lucky Minus k*2^12+1 & k*b^(n-1)-1 & k*b^(n+1)-1 "},
        {"Z primorial", Header('Z', 0, 2, 0x40), {"7*12#-1", "7*12#+1", "(7*12#)/2-1", "2*7*12#-1"}, "----",
         "primorial Lucky Minus k*12#+1 & (k*n#)/2-1 2kn#-1 "},
        {"1 length 3", Header('1', 3, 2, 0x2A), {"7*2^(12-1)-1", "7*2^12-1", "7*2^(12+1)-1"}, "---",
         "Generalized CC-1st Len-3 k*2^11-1 ... "},
        {"1 length 3, 2k", Header('1', 3, 2, 0x42A), {"7*2^12-1", "2*7*2^12-1", "4*7*2^12-1"}, "---",
         "CC-1st Len-3 k*2^11-1 ... "},
        {"1 length 3, primorial", Header('1', 3, 2, 0x6A), {"7*12#-1", "2*7*12#-1", "4*7*12#-1"}, "---",
         "primorial CC-1st Len-3 k*12#-1 ... "},
        {"1 length 7 is capped, the notice replaces everything", Header('1', 7, 2, 0x42A),
         {"7*2^12-1", "2*7*2^12-1", "4*7*2^12-1", "8*7*2^12-1", "16*7*2^12-1"}, "-----", ""},
        {"1 length 0", Header('1', 0, 2, 0x2A), {"7*2^(12-1)-1"}, "-", "Generalized CC-1st Len-0 k*2^11-1 ... "},
        {"2 length 3", Header('2', 3, 2, 0x15), {"7*2^(12-1)+1", "7*2^12+1", "7*2^(12+1)+1"}, "---",
         "Generalized CC-2nd Len-3 k*2^11+1 ... "},
        {"2 length 3, 2k", Header('2', 3, 2, 0x415), {"7*2^12+1", "2*7*2^12+1", "4*7*2^12+1"}, "---",
         "CC-2nd Len-3 k*2^11+1 ... "},
        {"2 length 3, primorial", Header('2', 3, 2, 0x55), {"7*12#+1", "2*7*12#+1", "4*7*12#+1"}, "---",
         "primorial CC-2nd Len-3 k*12#+1 ... "},
        {"2 length 7 is capped, the notice appended", Header('2', 7, 2, 0x415),
         {"7*2^12+1", "2*7*2^12+1", "4*7*2^12+1", "8*7*2^12+1", "16*7*2^12+1"}, "-----",
         "CC-2nd Len-7 k*2^11+1 ... Notice! Maximum CC 2nd kind Chain length Qorv will look for is 5\n"},
        {"2 length 0", Header('2', 0, 2, 0x15), {"7*2^(12-1)+1"}, "-", "Generalized CC-2nd Len-0 k*2^11+1 ... "},
        {"3 length 3", Header('3', 3, 2, 0x3F),
         {"7*2^(12-1)+1", "7*2^(12-1)-1", "7*2^12+1", "7*2^12-1", "7*2^(12+1)+1", "7*2^(12+1)-1"}, "------",
         "Generalized BiTwin Len-3 k*2^11+1 ... "},
        {"3 length 3, 2k", Header('3', 3, 2, 0x43F),
         {"7*2^12+1", "7*2^12-1", "2*7*2^12+1", "2*7*2^12-1", "4*7*2^12+1", "4*7*2^12-1"}, "------",
         "BiTwin Len-3 k*2^11+1 ... "},
        {"3 length 7, primorial, capped at ten members", Header('3', 7, 2, 0x7F),
         {"7*12#+1", "7*12#-1", "2*7*12#+1", "2*7*12#-1", "4*7*12#+1", "4*7*12#-1", "8*7*12#+1", "8*7*12#-1",
          "16*7*12#+1", "16*7*12#-1"},
         "----------",
         "primorial BiTwin Len-7 k*12#+1 ... Notice! Maximum BiTwin length Qorv will look for is 5\n"},
        {"3 length 0", Header('3', 0, 2, 0x3F), {"7*2^(12-1)+1"}, "-", "Generalized BiTwin Len-0 k*2^11+1 ... "},
    };
    for (const auto& row : rows) {
        ForEachLineEnd(row.name, row.header + "7 12\n", [&](const std::string& bytes) {
            // The sink is shared by all rows and line ends. Entries left from an earlier round
            // would push the description out of the first place and add to the count of problems.
            sink_.Clear();
            std::string error;
            auto reader = Open(bytes, &error);
            ASSERT_NE(reader, nullptr) << error;
            EXPECT_EQ(Text(reader->GetTypeName()), "NEWPGEN_FILE");
            auto members = AllPrime(*reader);
            std::vector<std::string> texts;
            std::string valued;
            for (const auto& m : members) {
                texts.push_back(m.text);
                valued += m.valued ? 'v' : '-';
                // Members handed out without a number are checked too: their text still has to be
                // an expression that can be evaluated.
                EXPECT_TRUE(EvalExpr(m.text).has_value()) << m.text;
            }
            EXPECT_EQ(texts, row.members);
            EXPECT_EQ(valued, row.valued);

            // The description is printed first, forced; the capped length-7 chain of the first
            // kind shows only its notice.
            auto entries = sink_.Entries();
            // Stops here when nothing was printed, as entries[0] is read next.
            ASSERT_FALSE(entries.empty());
            const std::string expected =
                row.description.empty()
                    ? "\nNotice! Maximum CC 1st kind Chain length Qorv will look for is 5 \n"
                    : "NewPGen file: " + row.description + "\n";
            EXPECT_EQ(entries[0].text, expected);
            EXPECT_TRUE(entries[0].forced);
            int problems = 0;
            // Adds 1 for each entry that is exactly the problem text. Other entries, the
            // description among them, add 0.
            for (const auto& e : entries) problems += e.text == kProblem;
            EXPECT_EQ(problems, row.problems);
        });
    }
}

// The chain descriptions show n - 1 as an unsigned 64-bit number, so n = 0 wraps round to
// 18446744073709551615. The other two cases have modes that differ from the main table's only in
// the lowest bit and still get the same descriptions as there.
TEST_F(NewPGenTest, DescriptionsShowTheModeAndNMinusOneIn64Bits) {
    struct Case {
        std::string header;
        std::string description;
    } cases[] = {
        {Header('P', 0, 2, 0x140), "NewPGen file: primorial PrimoProth 7#*2^n+1 \n"},
        {Header('P', 0, 2, 0x100), "NewPGen file: mode-K sieve 7*2^n+1 \n"},
        {Header('1', 3, 2, 0), "NewPGen file: Generalized CC-1st Len-3 k*2^18446744073709551615-1 ... \n"},
        {Header('3', 3, 5, 0x400), "NewPGen file: BiTwin Len-3 k*5^18446744073709551615+1 ... \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        sink_.Clear();
        // The data line is chosen from the expected text: n = 0 where the wrapped number is
        // expected, otherwise n = 12.
        std::string n = c.description.find("18446744073709551615") != std::string::npos ? "0" : "12";
        auto reader = Open(c.header + "7 " + n + "\n");
        ASSERT_NE(reader, nullptr);
        ASSERT_FALSE(sink_.Errors().empty());
        EXPECT_EQ(sink_.Errors()[0], c.description);
    }
}

// Plays each case as a dialogue: take a member, report it prime or composite, check the report
// earned. The next step's text then shows where the reader went. For J with mode 0x40A a composite
// second member does not end the group: 2*7*2^12-1 still follows and earns "  - SG -", and only
// then comes the line with k = 9.
TEST_F(NewPGenTest, GroupsMoveOnWithPrimesAndReportWhatTheyFound) {
    // One step: the member handed out, the result reported, the report it earns ("" none).
    struct Step {
        std::string text;
        // Handed to ProcessResult as it is: 1 for prime, 0 for composite.
        int prime;
        std::string report;
    };
    struct Case {
        const char* name;
        std::string bytes;
        // The steps need not reach the end of the file. A case stops where its point is made, and
        // what is left unread is not checked.
        std::vector<Step> steps;
    } cases[] = {
        {"twin: two primes",
         "1000000000:T:0:2:3\n3 1000\n5 1000\n",
         {{"3*2^1000+1", 1, ""}, {"3*2^1000-1", 1, "  - Twin -"}, {"5*2^1000+1", 1, ""}, {"5*2^1000-1", 0, ""}}},
        {"twin: a composite first member moves to the next line",
         "1000000000:T:0:2:3\n3 1000\n5 1000\n",
         {{"3*2^1000+1", 0, ""}, {"5*2^1000+1", 1, ""}, {"5*2^1000-1", 1, "  - Twin -"}}},
        {"twin: a composite second member ends the group",
         "1000000000:T:0:2:3\n3 1000\n5 1000\n",
         {{"3*2^1000+1", 1, ""}, {"3*2^1000-1", 0, ""}, {"5*2^1000+1", 0, ""}}},
        {"triplet", Header('T', 0, 2, 0x83) + "7 12\n",
         {{"7*2^12+1", 1, ""}, {"7*2^12-1", 1, "  - Twin -"}, {"7*2^12+5", 1, "  - 3-Tuple -"}}},
        {"quadruplet", Header('T', 0, 2, 0x883) + "7 12\n",
         {{"7*2^12+1", 1, ""}, {"7*2^12-1", 1, "  - Twin -"}, {"7*2^12+5", 1, "  - 3-Tuple -"},
          {"7*2^12+7", 1, "  - 4-Tuple -"}}},
        {"J goes on past a composite second member", Header('J', 0, 2, 0x40A) + "7 12\n9 12\n",
         {{"7*2^12-1", 1, ""}, {"7*2^12+1", 0, ""}, {"2*7*2^12-1", 1, "  - SG -"}, {"9*2^12-1", 1, ""}}},
        {"J: three primes", Header('J', 0, 2, 0x0B) + "7 12\n",
         {{"7*2^12-1", 1, ""}, {"7*2^12+1", 1, "  - Twin -"}, {"7*2^(12+1)-1", 1, "  - SG -"}}},
        {"J: a composite first member ends the group", Header('J', 0, 2, 0x0B) + "7 12\n9 12\n",
         {{"7*2^12-1", 0, ""}, {"9*2^12-1", 1, ""}}},
        {"B: four primes", Header('B', 0, 2, 0x0F) + "7 12\n",
         {{"7*2^12+1", 1, ""}, {"7*2^12-1", 1, "  - Twin -"}, {"7*2^(12+1)+1", 1, ""},
          {"7*2^(12+1)-1", 1, "  - BiTwin -"}}},
        {"Y reads its mode as 15", Header('Y', 0, 2, 0) + "7 12\n",
         {{"7*2^12+1", 1, ""}, {"7*2^12-1", 1, "  - Twin -"}, {"7*2^(12-1)+1", 1, "  - CC 2nd kind -"},
          {"7*2^(12+1)+1", 1, "  - CC 2nd kind -"}}},
        {"Z counts composite members after a prime first one", Header('Z', 0, 2, 0) + "7 12\n",
         {{"7*2^12-1", 1, ""}, {"7*2^12+1", 0, ""}, {"7*2^(12-1)-1", 0, ""}, {"7*2^(12+1)-1", 1, "  - SG -"}}},
        {"1: first-kind chain of length 3", Header('1', 3, 2, 0x42A) + "7 12\n",
         {{"7*2^12-1", 1, ""}, {"2*7*2^12-1", 1, "  - SG -"}, {"4*7*2^12-1", 1, "  - CC 1st kind len 3 -"}}},
        {"2: second-kind chain of length 5", Header('2', 5, 2, 0x415) + "7 12\n",
         {{"7*2^12+1", 1, ""}, {"2*7*2^12+1", 1, "  - CC 2nd kind -"}, {"4*7*2^12+1", 1, "  - CC 2nd kind len 3 -"},
          {"8*7*2^12+1", 1, "  - CC 2nd kind len 4 -"}, {"16*7*2^12+1", 1, "  - CC 2nd kind len 5 -"}}},
        {"3: BiTwin chain of length 5, mode 0x3F", Header('3', 5, 2, 0x43F) + "7 12\n",
         {{"7*2^12+1", 1, ""},
          {"7*2^12-1", 1, "  - Twin -"},
          {"2*7*2^12+1", 1, "  - CC 1st kind -"},
          {"2*7*2^12-1", 1, "  - BiTwin -"},
          {"4*7*2^12+1", 1, "  - CC 1st kind  len 3 -"},
          {"4*7*2^12-1", 1, "  - BiTwin len 3 -"},
          {"8*7*2^12+1", 1, "  - CC 2nd kind  len 4 -"},
          {"8*7*2^12-1", 1, "  - BiTwin len 4 -"},
          {"16*7*2^12+1", 1, "  - CC 2nd kind  len 5 -"},
          {"16*7*2^12-1", 1, "  - BiTwin len 5 -"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Open(c.bytes);
        ASSERT_NE(reader, nullptr);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            String text;
            // No place for a number is given, so the group has to move on from the reported
            // results alone.
            ASSERT_EQ(reader->GetNextLine(text, nullptr, nullptr), 0);
            EXPECT_EQ(Text(text), c.steps[i].text);
            // 7 is neither of the expected values, so the flag has to be written in both cases, to
            // 0 as well as to 1.
            char has = 7;
            // The old text makes a report that is announced but not written fail the comparison
            // below.
            String report("stale");
            reader->ProcessResult(c.steps[i].prime, &has, &report);
            EXPECT_EQ(has, c.steps[i].report.empty() ? 0 : 1);
            // The text is compared only when a report was announced. Without one its content is
            // left open.
            if (has) {
                EXPECT_EQ(Text(report), c.steps[i].report);
            }
        }
    }

    // A report needs both places to go; either alone is left as it was or cleared.
    auto reader = Open("1000000000:T:0:2:3\n3 1000\n");
    String text;
    reader->GetNextLine(text, nullptr, nullptr);
    // With neither place given the result still counts: the next call hands out the second member
    // of the twin.
    reader->ProcessResult(1, nullptr, nullptr);
    reader->GetNextLine(text, nullptr, nullptr);
    char has = 7;
    // The second prime completes the twin and would earn "  - Twin -". With no string to put it
    // in, the flag has to read 0, so that a caller does not look for a report that was not
    // delivered.
    reader->ProcessResult(1, &has, nullptr);
    EXPECT_EQ(has, 0);
}

// No result is reported here, so each call goes on to the next data line and yields its first
// member. In the first case the line with n = 1001 comes without a number, and the later line with
// n = 1000 has one again.
TEST_F(NewPGenTest, TheNumberHandedOverIsTheNumberOfTheText) {
    struct Case {
        const char* name;
        std::string bytes;
        // The divided primorial forms need a divisor contained in n#. (7*5#)/5+1 is 210/5+1 = 43
        // and has a number, but 3# = 6 has no factor 5, so (7*3#)/5+1 comes as text alone. In the
        // same way (11*7#)/35+1 is 2310/35+1 = 67.
        std::vector<Member> first;  // the first member of every line
    } cases[] = {
        {"twin: only lines with the first n", "1000000000:T:0:2:3\n3 1000\n5 1000\n7 1001\n5 1000\n",
         {{"3*2^1000+1", true}, {"5*2^1000+1", true}, {"7*2^1001+1", false}, {"5*2^1000+1", true}}},
        {"P base 3", "100:P:0:3:1\n10 50\n12 50\n", {{"10*3^50+1", true}, {"12*3^50+1", true}}},
        {"M base 10", "100:M:0:10:2\n9 20\n", {{"9*10^20-1", true}}},
        {"P primorial", "100:P:0:2:64\n7 100\n", {{"7*100#+1", true}}},
        {"M primorial", "100:M:0:2:66\n30 53\n", {{"30*53#-1", true}}},
        {"triplet primorial from n = 5 on", Header('T', 0, 2, 0xC3) + "7 5\n", {{"(7*5#)/5+1", true}}},
        {"triplet primorial below n = 5 has no number", Header('T', 0, 2, 0xC3) + "7 3\n",
         {{"(7*3#)/5+1", false}}},
        {"quadruplet primorial from n = 7 on", Header('T', 0, 2, 0x8C3) + "11 7\n", {{"(11*7#)/35+1", true}}},
        {"quadruplet primorial below n = 7 has no number", Header('T', 0, 2, 0x8C3) + "11 5\n",
         {{"(11*5#)/35+1", false}}},
        {"triplet base forms are not divided", Header('T', 0, 2, 0x83) + "3 4\n", {{"3*2^4+1", true}}},
        {"64-bit k", "100:P:0:2:1\n18446744073709551615 64\n", {{"18446744073709551615*2^64+1", true}}},
        // (Base 1: with any other base the number is beyond every test and the line refused.)
        {"n beyond 32 bits has no number", "100:P:0:1:1\n3 4294967297\n", {{"3*1^4294967297+1", false}}},
        {"a negative base has no number", "100:P:0:-3:1\n3 5\n", {{"3*-3^5+1", false}}},
        {"base 1", "100:P:0:1:1\n3 5\n", {{"3*1^5+1", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Open(c.bytes);
        ASSERT_NE(reader, nullptr);
        for (const auto& expected : c.first) {
            String text;
            // Every number expected here is positive, so -99 left in place cannot pass for a
            // result.
            Integer value(-99);
            // 9 is neither 0 nor 1, so the reader has to write the flag for lines without a number
            // as well.
            char valueSet = 9;
            ASSERT_EQ(reader->GetNextLine(text, &value, &valueSet), 0);
            EXPECT_EQ(Text(text), expected.text);
            EXPECT_EQ(valueSet, expected.valued ? 1 : 0);
            if (expected.valued) {
                EXPECT_EQ(Decimal(value), EvalExpr(expected.text).value_or("?"));
            }
        }
    }
}

// The same files are read twice: once asking for numbers, where lines over the limit are skipped
// with a message, and once for texts alone, where no line is held back. The refusal covers large
// primorials as well as large powers, and one refused line does not stop the lines after it.
TEST_F(NewPGenTest, NumbersNoTestCanTakeAreRefusedUnbuiltWhenValuesAreAsked) {
    // kLargestTestableBits is 624112500: 3*2^624112498+1 has 624112500 bits, 3*2^624112499+1
    // one more.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> tested;   // what a caller asking for values gets
        std::vector<int> refusedLines;     // the file lines refused, in order
    } cases[] = {
        {"2^32 - 1 under a value form", "1000000:P:0:2:1\n3 4294967295\n5 1000\n", {"5*2^1000+1"}, {2}},
        {"just beyond", "1000000:P:0:2:1\n3 624112499\n5 1000\n", {"5*2^1000+1"}, {2}},
        {"every line beyond", "1000000:M:0:10:2\n9 190000000\n7 200000000\n", {}, {2, 3}},
        {"a twin group", "1000000000:T:0:2:3\n3 630000000\n5 1000\n", {"5*2^1000+1", "5*2^1000-1"}, {2}},
        {"a primorial", "100:P:0:2:64\n7 500000000\n7 100\n", {"7*100#+1"}, {2}},
        {"a primorial of k", "100:P:0:2:320\n500000000 5\n7 5\n", {"7#*2^5+1"}, {2}},
        {"the first line beyond, later ones not", "1000000:P:0:2:1\n3 700000000\n5 1000\n7 1000\n",
         {"5*2^1000+1", "7*2^1000+1"}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        auto reader = Open(c.bytes);
        ASSERT_NE(reader, nullptr);
        // Drops the description printed on opening. The loop below requires every remaining entry
        // to be a refusal.
        sink_.Clear();
        const auto members = AllPrime(*reader);
        std::vector<std::string> texts;
        for (const auto& m : members) texts.push_back(m.text);
        EXPECT_EQ(texts, c.tested);
        std::vector<int> refused;
        for (const auto& e : sink_.Entries()) {
            ASSERT_NE(e.text.find("bits any test can take; the line is skipped\n"), std::string::npos) << e.text;
            EXPECT_TRUE(e.forced);
            // The 5 is the length of "line ", and stoi stops at the first character after the
            // digits. This takes the first "line " in the message, and the message ends in another
            // one, "the line is skipped", so the number has to come before that.
            refused.push_back(std::stoi(e.text.substr(e.text.find("line ") + 5)));
        }
        EXPECT_EQ(refused, c.refusedLines);

        // Texts alone (the server's chunk) are all handed out.
        auto server = Open(c.bytes);
        ASSERT_NE(server, nullptr);
        String text;
        size_t lines = 0;
        while (server->GetNextLine(text, nullptr, nullptr) == 0) ++lines;
        // Each call without a report takes one data line, so the count is the number of line ends
        // less the header's: three line ends give two texts.
        EXPECT_EQ(lines, static_cast<size_t>(std::count(c.bytes.begin(), c.bytes.end(), '\n')) - 1);
    }

    // At the limit the number is still built.
    auto reader = Open("1000000:P:0:2:1\n3 624112498\n");
    ASSERT_NE(reader, nullptr);
    String text;
    Integer value;
    char valueSet = 0;
    ASSERT_EQ(reader->GetNextLine(text, &value, &valueSet), 0);
    EXPECT_EQ(Text(text), "3*2^624112498+1");
    ASSERT_EQ(valueSet, 1);
    // The factor 3 takes 2 bits and the power shifts it by 624112498, which makes 624112500;
    // adding 1 does not lengthen it. For base 2 mpz_sizeinbase is exact, and it spares turning a
    // number of about 188 million decimal digits into text.
    EXPECT_EQ(mpz_sizeinbase(value.mpz, 2), 624112500u);
}

TEST_F(NewPGenTest, RandomLinesOfEveryValueFormMatchTheirEvaluation) {
    // The seed is fixed and the standard defines this generator's output, so each run tests the
    // same lines. The generator is shared by all headers, which gives each of them its own values
    // of k.
    std::mt19937_64 random(2024);
    for (const std::string& header :
         {Header('T', 0, 2, 0x883), Header('T', 0, 6, 3), Header('P', 0, 7, 1), Header('M', 0, 2, 0x42),
          Header('T', 0, 2, 0x8C3), Header('T', 0, 2, 0xC3)}) {
        SCOPED_TRACE(header);
        std::string bytes = header;
        // The shift grows from 0 to 39, so k goes from up to 64 bits down to at most 25. All lines
        // use n = 97, because a line whose n differs from the first may come without a number, and
        // every member is required to have one below.
        for (int i = 0; i < 40; ++i) bytes += std::to_string(random() >> (i % 60)) + " 97\n";
        auto reader = Open(bytes);
        ASSERT_NE(reader, nullptr);
        auto members = AllPrime(*reader, 1000);  // compares every number with its text
        // A lower bound only, one member per line. It keeps the loop below from passing on an
        // empty or shortened list.
        EXPECT_GE(members.size(), 40u);
        for (const auto& m : members) EXPECT_TRUE(m.valued) << m.text;
    }
}

TEST_F(NewPGenTest, ForeignEndingsPrintTheProblemAndHandOverTheTextAlone) {
    auto reader = Open(Header('P', 0, 2, 0x1001) + "7 12\n");
    ASSERT_NE(reader, nullptr);
    String text;
    Integer value;
    char valueSet = 0;
    reader->GetNextLine(text, &value, &valueSet);
    EXPECT_EQ(valueSet, 1);
    // The second member, the one with the ending +3, is reached only after the first was reported
    // prime.
    reader->ProcessResult(1, nullptr, nullptr);
    // Removes what opening printed, so that the one entry expected below is the problem text.
    sink_.Clear();
    ASSERT_EQ(reader->GetNextLine(text, &value, &valueSet), 0);
    EXPECT_EQ(Text(text), "2*7*2^12+3");
    // The flag was 1 from the first member, so a 0 here shows that the reader took it back.
    // Otherwise the caller would use the first member's number for this text.
    EXPECT_EQ(valueSet, 0);
    auto entries = sink_.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, kProblem);
    EXPECT_TRUE(entries[0].forced);

    // Without a place for the number nothing is printed.
    reader = Open(Header('P', 0, 2, 0x1001) + "7 12\n");
    sink_.Clear();
    reader->GetNextLine(text, nullptr, nullptr);
    reader->ProcessResult(1, nullptr, nullptr);
    reader->GetNextLine(text, nullptr, nullptr);
    EXPECT_EQ(Text(text), "2*7*2^12+3");
    // The text is the same as before, but no number was asked for, and the message belongs to the
    // failed number and not to the member.
    EXPECT_EQ(sink_.Count(), 0u);
}

// The factory returns no reader and wraps the thrown text between "Error " and " opening file "
// with the path. The numbers beyond their range matter because a shortened one could look valid:
// the base 4294967298 is 2^32 + 2 and would turn into 2 if cut to 32 bits.
TEST_F(NewPGenTest, BadHeadersEndInTheirTexts) {
    struct Case {
        const char* name;
        std::string bytes;
        // Only the reader's own part of the message, without what the factory puts round it.
        std::string thrown;
    } cases[] = {
        {"lower-case type letter", "100:t:0:2:3\n5 7\n", "Unknown NewPGen sieve Type"},
        {"letter outside the table", "100:Q:0:2:3\n5 7\n", "Unknown NewPGen sieve Type"},
        {"header only", "100:T:0:2:3\n", "Empty NewPGen file"},
        {"header only, no line end", "100:T:0:2:3", "Empty NewPGen file"},
        {"first data line without a blank", "100:T:0:2:3\n57\n", kInvalid},
        {"first data line empty", "100:T:0:2:3\n\n5 7\n", kInvalid},
        {"tuple neither triplet nor quadruplet", "100:T:0:2:128\n5 7\n", "Error! Unknown NewPGen Twin Type file"},
        {"tuple with 0x881", "100:T:0:2:2177\n5 7\n", "Error! Unknown NewPGen Twin Type file"},
        {"mode beyond 32 bits", "100:T:0:2:99999999999\n5 7\n", kInvalid},
        {"base beyond 32 bits", "100:T:0:4294967298:3\n5 7\n", kInvalid},
        {"sieve limit beyond 64 bits", "99999999999999999999:T:0:2:3\n5 7\n", kInvalid},
    };
    for (const auto& c : cases) {
        ForEachLineEnd(c.name, c.bytes, [&](const std::string& bytes) {
            std::string error;
            auto reader = Open(bytes, &error);
            EXPECT_EQ(reader, nullptr);
            // Compared whole, so the path has to be the one that was opened in this round; path_
            // is set again by each Open.
            EXPECT_EQ(error, "Error " + c.thrown + " opening file " + path_);
        });
    }

    // A file without even a header line; the factory never picks this reader for it.
    NewPGenFile empty(Fixture("empty.txt", "").c_str());
    try {
        // Called directly, so the exception reaches the test with its bare text and nothing added
        // round it.
        empty.ParseHeader();
        ADD_FAILURE() << "no error";
    } catch (const ReaderError& e) {
        EXPECT_STREQ(e.what(), "Error, Not a valid NewPGen file");
    }
}

// Reads as a server does, without ever reporting a result. The reader then gives one expression
// per data line, even for types with several members.
TEST_F(NewPGenTest, TheServerGetsTheFirstMemberOfEveryChunkLine) {
    ForEachLineEnd("", "1000000000:T:0:2:3\n3 1000\n5 1000\n", [&](const std::string& bytes) {
        auto reader = OpenProbe(bytes);
        String text;
        ASSERT_EQ(reader->GetNextLine(text, nullptr, nullptr), 0);
        EXPECT_EQ(Text(text), "3*2^1000+1");
        EXPECT_EQ(reader->Line(), 2);
        ASSERT_EQ(reader->GetNextLine(text, nullptr, nullptr), 0);
        EXPECT_EQ(Text(text), "5*2^1000+1");
        EXPECT_EQ(reader->Line(), 3);
        EXPECT_EQ(reader->GetNextLine(text, nullptr, nullptr), -1);
        // At the end the text has to be emptied, so that a caller who looks at it does not find
        // the last expression again.
        EXPECT_TRUE(text.length == 0);
        // Asking again after the end gives the same answer; the reader does not start over.
        EXPECT_EQ(reader->GetNextLine(text, nullptr, nullptr), -1);
    });

    // The same chunk through the restricted factory, as the server opens it: a group type
    // yields one expression per data line.
    ForEachLineEnd("through the factory", Header('B', 0, 2, 0x40F) + "3 100\n5 100\n7 101\n",
                   [&](const std::string& chunk) {
                       auto served = Open(chunk, nullptr, true);
                       ASSERT_NE(served, nullptr);
                       EXPECT_EQ(Text(served->GetTypeName()), "NEWPGEN_FILE");
                       // Type B has four members per line when they are reported prime. Without
                       // reports the three lines give three texts, not twelve.
                       EXPECT_EQ(DrainLines(*served),
                                 (std::vector<std::string>{"3*2^100+1", "5*2^100+1", "7*2^101+1"}));
                   });
}

// k and n keep their last values when a line does not supply new ones. After "3 10", the line "5
// x" replaces only k and gives 5*2^10+1. In "x 11" the conversion already stops at k, so n stays
// 10 as well and 3*2^10+1 comes again. A bad line thus still yields an expression, and the count
// of lines stays in step.
TEST_F(NewPGenTest, DataLinesWithoutTwoNumbersRepeatOrKeepTheirValues) {
    struct Case {
        const char* name;
        // Follows a valid header. The first of these lines needs a blank in every case, since
        // opening is refused without one; that is why the case before any converted number uses "x
        // y".
        std::string data;
        std::vector<std::string> expected;
    } cases[] = {
        {"a line without a blank repeats", "3 10\n7\n5 11\n", {"3*2^10+1", "3*2^10+1", "5*2^11+1"}},
        {"an empty line repeats", "3 10\n\n5 11\n", {"3*2^10+1", "3*2^10+1", "5*2^11+1"}},
        {"a trailing empty line repeats", "3 10\n\n", {"3*2^10+1", "3*2^10+1"}},
        {"before any converted line the numbers are 0", "x y\n3 10\n", {"0*2^0+1", "3*2^10+1"}},
        {"a second number that does not convert keeps its value", "3 10\n5 x\n", {"3*2^10+1", "5*2^10+1"}},
        {"a first number that does not convert keeps both", "3 10\nx 11\n", {"3*2^10+1", "3*2^10+1"}},
        {"leading blanks and a plus sign", "3 10\n   +5   11\n", {"3*2^10+1", "5*2^11+1"}},
        {"a tab is not the blank", "3 10\n5\t11\n", {"3*2^10+1", "3*2^10+1"}},
        {"a last line without a line end", "3 10\n5 11", {"3*2^10+1", "5*2^11+1"}},
        {"the largest values", "18446744073709551615 18446744073709551615\n",
         {"18446744073709551615*2^18446744073709551615+1"}},
        {"k beyond 64 bits does not convert", "3 10\n18446744073709551616 11\n", {"3*2^10+1", "3*2^10+1"}},
        {"n beyond 64 bits does not convert", "3 10\n5 99999999999999999999\n", {"3*2^10+1", "5*2^10+1"}},
        {"a negative number does not convert", "3 10\n-5 11\n", {"3*2^10+1", "3*2^10+1"}},
    };
    for (const auto& c : cases) {
        ForEachLineEnd(c.name, "100:P:0:2:1\n" + c.data, [&](const std::string& bytes) {
            auto reader = Open(bytes);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(DrainLines(*reader), c.expected);
        });
    }
}

TEST_F(NewPGenTest, SkipToLineCountsFileLinesWithTheHeaderAsLineOne) {
    std::string bytes = "100:P:0:2:1\n";
    for (int k = 1; k <= 5; ++k) bytes += std::to_string(k) + " 100\n";  // k is the line number - 1
    ForEachLineEnd("", bytes, [&](const std::string& file) {
        auto reader = OpenProbe(file);
        String text;
        // Gives the next text, or "<end>", which no expression can equal.
        auto next = [&] {
            if (reader->GetNextLine(text, nullptr, nullptr) != 0) return std::string("<end>");
            return Text(text);
        };
        EXPECT_EQ(next(), "1*2^100+1");
        EXPECT_EQ(next(), "2*2^100+1");
        EXPECT_EQ(next(), "3*2^100+1");
        // Back: line 3 has been read, the next is line 4.
        EXPECT_EQ(reader->SkipToLine(3), 0);
        EXPECT_EQ(reader->Line(), 3);
        EXPECT_EQ(next(), "3*2^100+1");
        EXPECT_EQ(reader->Line(), 4);
        // Forward without a rewind.
        EXPECT_EQ(reader->SkipToLine(5), 0);
        EXPECT_EQ(next(), "5*2^100+1");
        EXPECT_EQ(reader->Rewind(), 0);
        EXPECT_EQ(next(), "1*2^100+1");
        // Past the end, then back again.
        EXPECT_EQ(reader->SkipToLine(100), -1);
        EXPECT_TRUE(reader->AtEnd());
        EXPECT_EQ(next(), "<end>");
        EXPECT_EQ(reader->SkipToLine(1), 0);
        EXPECT_FALSE(reader->AtEnd());
        EXPECT_EQ(next(), "1*2^100+1");
        // The skip has to stop at the end of the file and fail, however large the line asked for.
        EXPECT_EQ(reader->SkipToLine(INT_MAX), -1);

        uint64_t k = 0, n = 0;
        int b = 0;
        // The failed skip just before left the reader at the end, so it is brought back before a
        // line can be read.
        reader->SkipToLine(1);
        next();
        // Gives the numbers of the line handed out last, here "1 100" with the header's base 2.
        // The variables start at 0, so values left unwritten would fail.
        EXPECT_EQ(reader->GetParams(&k, &n, &b), 0);
        EXPECT_EQ(k, 1u);
        EXPECT_EQ(n, 100u);
        EXPECT_EQ(b, 2);
    });
}

// Runs a reader part of the way with a store, checks the record it leaves, then opens the same
// path again with a new store. If the recorded line still gives the recorded expression, reading
// goes on there; if it does not, it starts at the first data line.
TEST_F(NewPGenTest, ResumeThroughTheIniStoreLandsOnTheLineInProgress) {
    std::string bytes = "1000000000:T:0:2:3\n";
    for (int line = 2; line <= 21; ++line) bytes += std::to_string(line) + " 500\n";  // k = line
    struct Case {
        const char* name;
        bool change;  // line 10 differs when the second run starts
        std::vector<std::string> resumed;
    } cases[] = {
        {"the file as it was", false, {"10*2^500+1", "11*2^500+1"}},
        {"line 10 changed: start over", true, {"2*2^500+1", "3*2^500+1"}},
    };
    for (const auto& c : cases) {
        ForEachLineEnd(c.name, bytes, [&](const std::string& file) {
            std::string path = Fixture("resume.txt", file);
            // Each round has to begin without a record, or the first run would itself resume from
            // where the round before it stopped.
            std::remove("qorv.ini");
            {
                // Declared before the reader and therefore destroyed after it, so the store is
                // there for as long as the reader is. The block ends both before the record is
                // read and a second store is opened.
                IniStore ini(nullptr, false);
                std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
                ASSERT_NE(reader, nullptr);
                String text;
                // Lines 2 to 9 done (first members composite), line 10 in the middle of its pair.
                for (int line = 2; line <= 9; ++line) {
                    reader->GetNextLine(text, nullptr, nullptr);
                    reader->ProcessResult(0, nullptr, nullptr);
                }
                reader->GetNextLine(text, nullptr, nullptr);
                EXPECT_EQ(Text(text), "10*2^500+1");
                reader->ProcessResult(1, nullptr, nullptr);
                reader->GetNextLine(text, nullptr, nullptr);
                EXPECT_EQ(Text(text), "10*2^500-1");
            }
            // The record names line 10 and its first member.
            const std::string record = ReadFileBytes("qorv.ini");
            EXPECT_NE(record.find("CurLineNum=10\n"), std::string::npos) << record;
            EXPECT_NE(record.find("CurLineExpr=10*2^500+1\n"), std::string::npos) << record;
            if (c.change) {
                std::string changed = file;
                changed.replace(changed.find("\n10 500"), 7, "\n99 500");  // either line end follows
                WriteFileBytes(path, changed);
            }
            IniStore ini(nullptr, false);
            std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
            ASSERT_NE(reader, nullptr);
            String text;
            std::vector<std::string> got;
            for (int i = 0; i < 2 && reader->GetNextLine(text, nullptr, nullptr) == 0; ++i) {
                got.push_back(Text(text));
                reader->ProcessResult(0, nullptr, nullptr);
            }
            EXPECT_EQ(got, c.resumed);
        });
    }
}

// Outside data: every file below ends in a clear error or in a bounded number of expressions.
TEST_F(NewPGenTest, HostileFilesEndInAnErrorOrInLines) {
    std::string longLine(1000, '7');
    // Puts blanks at positions 50, 110 and so on up to 950. The line does have its blank, but the
    // runs of digits between them are far too long for 64 bits.
    for (size_t i = 50; i < longLine.size(); i += 60) longLine[i] = ' ';
    std::string binary("100:P:0:2:1\n3 10\n");
    // 37 is odd, so i * 37 takes every byte value once in each 256 steps, and 512 steps give each
    // value twice. The run starts with a NUL and also contains line ends, blanks and digits.
    for (int i = 0; i < 512; ++i) binary += static_cast<char>((i * 37) & 0xFF);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a data line of 1000 characters", "100:P:0:2:1\n" + longLine + "\n3 10\n"},
        {"binary bytes with NULs after the first line", binary},
        {"the longest chain length", Header('3', INT_MAX, 2, 0x3F) + "3 10\n5 10\n"},
        {"the most negative chain length", Header('1', INT_MIN, 2, 0x2A) + "3 10\n5 10\n"},
        {"the most negative base", Header('T', 0, INT_MIN, 3) + "3 10\n"},
        {"every mode bit, type P", Header('P', 0, 2, -1) + "3 10\n"},
        {"every mode bit, type T", Header('T', 0, 2, -1) + "3 10\n"},
        {"every mode bit, type 3", Header('3', 9, 2, -1) + "3 10\n"},
        {"a header of 3000 characters", "100:P:0:2:1" + std::string(3000, 'x') + "\n3 10\n5 10\n"},
        {"a colon for the type", "100:::0:2:3\n3 10\n"},
        {"a blank for the type", "100: :0:2:3\n3 10\n"},
        {"numbers of 20 digits everywhere", "100:P:0:2:1\n99999999999999999999 99999999999999999999\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto reader = Open(c.bytes, &error, true);
        // Either outcome is accepted for every case, but a refusal has to come with a text that
        // says why.
        if (!reader) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Members alternately prime and composite, with numbers asked for.
        String text;
        Integer value;
        char valueSet = 0;
        int count = 0;
        // The bound of 5000 lies far above what these small files can yield, even with capped
        // chains, so reaching it means that the reader does not come to an end.
        while (count < 5000 && reader->GetNextLine(text, &value, &valueSet) == 0) {
            // The texts have to stay short even where the file's line has 1000 characters, since
            // they are built from the converted numbers and not copied from the line.
            EXPECT_LT(text.length, 128u);
            if (valueSet) {
                EXPECT_EQ(Decimal(value), EvalExpr(Text(text)).value_or("?")) << Text(text);
            }
            // Two primes and then one composite in turn, so that groups are both continued and
            // broken off.
            reader->ProcessResult(count % 3 != 2, nullptr, nullptr);
            ++count;
        }
        EXPECT_LT(count, 5000);
        // After the last line a skip to a line that does not exist still has to finish and fail,
        // with these files too.
        EXPECT_EQ(reader->SkipToLine(INT_MAX), -1);
    }
}

}  // namespace
