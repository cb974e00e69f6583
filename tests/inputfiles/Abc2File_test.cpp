// The ABC2 reader: the four kinds of range and their odometer order, value texts, positioning
// against sequential reading, header errors and refused ranges, results and resume.
#include <memory>
#include <string>
#include <vector>

#include "AbcTestSupport.h"
#include "foundation/IniStore.h"
#include "inputfiles/Abc2File.h"

namespace {

using Abc2Probe = Probe<Abc2File>;

// " 0 1 2 ..." with count items.
std::string Items(int count) {
    // Items(3) gives " 0 1 2". The leading blank lets a caller put the list straight after "{",
    // and closing it with " }" keeps the brace apart from the last item.
    std::string items;
    for (int i = 0; i < count; ++i) {
        items += ' ';
        items += std::to_string(i);
    }
    return items;
}

// SetCurLinePtr is a static call, so the pointer it takes belongs to no single store. Clearing it
// after each test keeps a pointer set in one test from reaching the next.
class Abc2Test : public AbcReaderTest {
protected:
    void TearDown() override { IniStore::SetCurLinePtr(nullptr); }
};

// The first variable turns fastest: with a from 1 to 3 and b from 10 to 11, a runs through 1, 2, 3
// at b = 10 before b moves to 11 and a starts again. An unused variable still takes its turn, so
// with two values for b each text of a and c comes out twice.
TEST_F(Abc2Test, RangesEnumerateLikeAnOdometer) {
    // A range stops at the last value inside its bound: 10 downto 1 in steps of -4 gives 10, 6, 2,
    // since -2 would lie past 1. Rounding touches only the text and not the stepping: 1 to 2 by
    // 0.5 visits 1, 1.5, 2 and prints 1, 2, 2.
    struct Case {
        const char* name;
        std::string bytes;
        // The order counts as well as the contents, because the drained lines are compared as a
        // whole vector. An empty list means that the file opens but hands out nothing.
        std::vector<std::string> expected;
    } cases[] = {
        {"two upward ranges", "ABC2 $a*2^$b+1\na: from 1 to 3\nb: from 10 to 11\n",
         {"1*2^10+1", "2*2^10+1", "3*2^10+1", "1*2^11+1", "2*2^11+1", "3*2^11+1"}},
        {"downward", "ABC2 $a\na: from 10 downto 8\n", {"10", "9", "8"}},
        {"downward with a step", "ABC2 $a\na: from 10 downto 1 step -4\n", {"10", "6", "2"}},
        {"upward with a step", "ABC2 $a\nA: from 1 to 10 step 4\n", {"1", "5", "9"}},
        {"primes", "ABC2 $a\na: primes from 10 to 30\n", {"11", "13", "17", "19", "23", "29"}},
        {"primes from 2", "ABC2 $a\na: primes from 2 to 5\n", {"2", "3", "5"}},
        {"primes from a negative bound", "ABC2 $a\na: primes from -7 to 3\n", {"2", "3"}},
        {"list with blanks", "ABC2 $a\na: in { 3 5 7 }\n", {"3", "5", "7"}},
        {"list without blanks", "ABC2 $a\na: in {3 5 7}\n", {"3", "5", "7"}},
        {"list closed on its last item", "ABC2 $a\na: in { 3 5 7}\n", {"3", "5", "7"}},
        {"list without its brace", "ABC2 $a\na: in { 3 5\n", {"3", "5"}},
        {"words, not numbers", "ABC2 $a!\na: in { x y(2) }\n", {"x!", "y(2)!"}},
        {"a single-item second variable", "ABC2 $a*$b\na: from 1 to 2\nb: in {7}\n", {"1*7", "2*7"}},
        // Value texts are "%.0f": a half goes to the even neighbour.
        {"half steps", "ABC2 $a\na: from 1 to 2 step 0.5\n", {"1", "2", "2"}},
        {"halves to even", "ABC2 $a\na: from 0.5 to 4.5 step 1\n", {"0", "2", "2", "4", "4"}},
        {"negative halves", "ABC2 $a\na: from -2.5 to 0 step 1\n", {"-2", "-2", "-0"}},
        {"downward halves", "ABC2 $a\na: from 3.5 downto 0 step -1\n", {"4", "2", "2", "0"}},
        {"minus zero", "ABC2 $a\na: from -0.4 to 0\n", {"-0"}},
        // 0.1 * 3 is just above 0.3, so 0.3 is not reached (as stepping would find).
        {"tenth steps", "ABC2 $a\na: from 0 to 0.3 step 0.1\n", {"0", "0", "0"}},
        {"three kinds", "ABC2 $a.$b.$c\na: in {x y}\nb: primes from 4 to 7\nc: from 2 downto 1\n",
         {"x.5.2", "y.5.2", "x.7.2", "y.7.2", "x.5.1", "y.5.1", "x.7.1", "y.7.1"}},
        {"unused variable still counts", "ABC2 $a+$c\na: from 1 to 2\nb: from 1 to 2\nc: in {0}\n",
         {"1+0", "2+0", "1+0", "2+0"}},
        {"no variables", "ABC2 x1+1\n", {}},
        {"lines after the ranges are not read", "ABC2 $a\na: from 1 to 2\ngarbage\n", {"1", "2"}},
    };
    for (const auto& c : cases) {
        // The lambda opens its own bytes parameter and not c.bytes, so whatever form of the text
        // it is handed must produce the same expected list.
        ForEachLineEnd(c.name, c.bytes, [&](const std::string& bytes) {
            auto reader = OpenProbe<Abc2File>(bytes);
            EXPECT_EQ(DrainLines(*reader), c.expected);
            String line;
            // Reading past the end has to be repeatable: a further call returns -1 again and AtEnd
            // holds, which for the case without variables also covers a reader that never had a
            // line.
            EXPECT_EQ(reader->GetNextLine(line, nullptr, nullptr), -1);
            EXPECT_TRUE(reader->AtEnd());
        });
    }
}

TEST_F(Abc2Test, FactoryOpensAbc2WithItsTexts) {
    std::string error;
    auto reader = Open("ABC2 $a*2^$b+1\na: from 1 to 3\nb: from 10 to 11\n", &error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_TRUE(reader->GetTypeName() == "ABC2_FILE");
    // The whole list is compared, so an additional message or a swapped order fails too.
    EXPECT_EQ(sink_.Errors(), (std::vector<std::string>{"Recognized ABC Sieve file: \n", "ABC2 File\n"}));
    // Three values of a times two of b make six combinations.
    EXPECT_EQ(DrainLines(*reader).size(), 6u);
}

// Plain reading from the start serves as the reference, and SkipToLine(n) must land on the n-th
// text of it, counted from 1. The loop goes one past the size to cover the first position that
// does not exist.
TEST_F(Abc2Test, SkipToLineEqualsSequentialReading) {
    // The headers mix the range kinds and the sizes of the wheels. The second has 3 items, 6
    // primes and 3 downward values, so 54 combinations; the fourth and fifth contain ranges of a
    // single value, where a wheel turns over at every step.
    const std::string headers[] = {
        "ABC2 $a*2^$b+1\na: from 1 to 3\nb: from 10 to 11\n",
        "ABC2 $a.$b.$c\na: in {x y z}\nb: primes from 10 to 30\nc: from 5 downto 1 step -2\n",
        "ABC2 $a.$b.$c\na: primes from 2 to 13\nb: from 0.5 to 2 step 0.25\nc: in {p q}\n",
        "ABC2 $a.$b\na: in {only}\nb: from 1 to 4\n",
        "ABC2 $a.$b.$c\na: from 3 to 3\nb: primes from 7 to 7\nc: in { u v w }\n",
    };
    for (const auto& header : headers) {
        SCOPED_TRACE(header);
        auto sequential = OpenProbe<Abc2File>(header);
        const auto all = DrainLines(*sequential);
        // Without this check a header that yields nothing would pass unnoticed, as the loop would
        // then only try n = 1 and find it past the end, as expected there.
        ASSERT_FALSE(all.empty());
        for (size_t n = 1; n <= all.size() + 1; ++n) {
            SCOPED_TRACE(n);
            // A fresh reader for each n means that the skip starts from the beginning and depends
            // on no earlier position.
            auto reader = OpenProbe<Abc2File>(header);
            String line;
            if (n <= all.size()) {
                EXPECT_EQ(reader->SkipToLine(static_cast<int>(n)), 0);
                ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
                EXPECT_EQ(std::string(line.data), all[n - 1]);
                // Line() counts the combination just handed out, so after reading number n it
                // stands at n + 1.
                EXPECT_EQ(reader->Line(), static_cast<int>(n) + 1);
                // The rest follows in order.
                auto rest = DrainLines(*reader);
                // The text at index n - 1 has already been read above, so the remainder starts at
                // index n.
                EXPECT_EQ(rest, std::vector<std::string>(all.begin() + static_cast<long>(n), all.end()));
            } else {
                // A failed skip leaves the reader at the end, and the next read must not hand out
                // some earlier combination.
                EXPECT_EQ(reader->SkipToLine(static_cast<int>(n)), -1);
                EXPECT_TRUE(reader->AtEnd());
                EXPECT_EQ(reader->GetNextLine(line, nullptr, nullptr), -1);
            }
        }
    }
}

// One reader makes all the moves, so a skip must not depend on where the last one left it. In
// particular, after 7 fails on six combinations, going back to 1 has to work.
TEST_F(Abc2Test, SkipToLineMovesBothWays) {
    auto reader = OpenProbe<Abc2File>("ABC2 $a*2^$b+1\na: from 1 to 3\nb: from 10 to 11\n");
    String line;
    struct Step {
        int n;
        int result;
        // Position 5 is index 4: with three values of a, 4 % 3 = 1 selects a = 2 and 4 / 3 = 1
        // selects b = 11. A null text marks the step that is expected to fail.
        const char* next;
    } steps[] = {{5, 0, "2*2^11+1"}, {6, 0, "3*2^11+1"}, {7, -1, nullptr}, {1, 0, "1*2^10+1"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.n);
        EXPECT_EQ(reader->SkipToLine(s.n), s.result);
        if (s.next) {
            ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
            EXPECT_STREQ(line.data, s.next);
        } else {
            EXPECT_TRUE(reader->AtEnd());
        }
    }
    auto down = OpenProbe<Abc2File>("ABC2 $a,$b\na: from 1 to 2\nb: from 5 downto 4\n");
    // Index 2 with two values of a gives a = 1 and the second value of b, which is 4 because b
    // counts down.
    EXPECT_EQ(down->SkipToLine(3), 0);
    ASSERT_EQ(down->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "1,4");
    // Deep positions in a large enumeration are computed, not stepped through.
    auto big = OpenProbe<Abc2File>("ABC2 $a.$b\na: from 1 to 100000\nb: from 1 to 100000\n");
    // Index 1999999999 splits into 99999 for a and 19999 for b, hence 100000 and 20000. The
    // position still fits an int, although the enumeration has 10^10 combinations.
    EXPECT_EQ(big->SkipToLine(2000000000), 0);
    ASSERT_EQ(big->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "100000.20000");
    // A primes interval up to 2^53 is not counted to its end to position near its start.
    auto primes = OpenProbe<Abc2File>("ABC2 $a.$b\na: primes from 2 to 9007199254740992\nb: in {x}\n");
    // The list for b has one item, so the position equals the index of the prime: 2, 3, 5, 7, 11.
    EXPECT_EQ(primes->SkipToLine(5), 0);
    ASSERT_EQ(primes->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "11.x");
}

// A refusal has to come when the file is opened, before a line is read. 9007199254740994 is
// exactly representable as a double, so its row tests the limit itself and not a rounding effect.
// The interval 24 to 28 is refused because it holds no prime and would give an empty range.
TEST_F(Abc2Test, HeaderErrorsAndRefusedRanges) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string thrown;
    } cases[] = {
        {"order b, a", "ABC2 $a$b\nb: from 1 to 2\na: from 1 to 2\n", "Lines in wrong order in ABC2 file"},
        {"a digit for a letter", "ABC2 $a\n1: from 1 to 2\n", "Lines in wrong order in ABC2 file"},
        {"one range for two variables", "ABC2 $a$b\na: from 1 to 2\n", "Not enough range information in ABC2 file"},
        {"no range line", "ABC2 $a\n", "Not enough range information in ABC2 file"},
        {"unknown form", "ABC2 $a\na: between 1 and 2\n", "Invalid range information in ABC2 file"},
        {"step 0", "ABC2 $a\na: from 1 to 5 step 0\n", "Invalid range information in ABC2 file"},
        {"downto with a positive step", "ABC2 $a\na: from 10 downto 8 step 2\n", "Invalid range information in ABC2 file"},
        {"downto upwards", "ABC2 $a\na: from 1 downto 8\n", "Invalid range information in ABC2 file"},
        {"upward range from above", "ABC2 $a\na: from 5 to 1\n", "Invalid range information in ABC2 file"},
        {"upward with a negative step", "ABC2 $a\na: from 1 to 5 step -1\n", "Invalid range information in ABC2 file"},
        {"empty list", "ABC2 $a\na: in { }\n", "Invalid range information in ABC2 file"},
        {"empty list without blanks", "ABC2 $a\na: in {}\n", "Invalid range information in ABC2 file"},
        {"list without items", "ABC2 $a\na: in {\n", "Invalid range information in ABC2 file"},
        {"1001 items", "ABC2 $a\na: in {" + Items(1001) + " }\n", "Invalid range information in ABC2 file"},
        {"values past 2^53", "ABC2 $a\na: from 1e300 to 1e301 step 1e300\n", "Invalid range information in ABC2 file"},
        {"2^53 + 2", "ABC2 $a\na: from 9007199254740994 to 9007199254740994\n", "Invalid range information in ABC2 file"},
        {"inf", "ABC2 $a\na: from inf to 5\n", "Invalid range information in ABC2 file"},
        {"nan", "ABC2 $a\na: from nan to 5\n", "Invalid range information in ABC2 file"},
        {"hexadecimal", "ABC2 $a\na: from 0x10 to 0x20\n", "Invalid range information in ABC2 file"},
        {"overflowing exponent", "ABC2 $a\na: from 1 to 1e999\n", "Invalid range information in ABC2 file"},
        {"a step too fine to count", "ABC2 $a\na: from 1 to 2 step 1e-300\n", "Invalid range information in ABC2 file"},
        {"primes without a prime", "ABC2 $a\na: primes from 24 to 28\n", "Invalid range information in ABC2 file"},
        {"primes past 2^53", "ABC2 $a\na: primes from 1 to 1e17\n", "Invalid range information in ABC2 file"},
        {"bad header", "ABC2 $\n", "Invalid file.  The first line is not of a valid format!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(Open(c.bytes, &error), nullptr);
        // Open reports the thrown text wrapped in "Error " and the path. The bad header text
        // brings its own line end, which therefore lands in the middle of the message.
        EXPECT_EQ(error, "Error " + c.thrown + " opening file " + path_);
    }
    // 1000 items are accepted.
    auto reader = Open("ABC2 $a\na: in {" + Items(1000) + " }\n");
    // Together with the row of 1001 items this pins the limit from both sides.
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(DrainLines(*reader).size(), 1000u);
}

TEST_F(Abc2Test, ResultsMoveThroughTheTemplatesOfOneCombination) {
    auto reader = OpenProbe<Abc2File>("ABC2 $a*2^$b+1|$a*2^$b-1\na: from 3 to 5 step 2\nb: in {100}\n");
    String line, report;
    char hasReport = 0;
    ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "3*2^100+1");
    // A result of 0 stands for a composite, which on templates joined by '|' lets the next one
    // follow for the same values.
    reader->ProcessResult(0, &hasReport, &report);
    ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "3*2^100-1") << "same combination, next template";
    reader->ProcessResult(0, &hasReport, &report);
    ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
    EXPECT_STREQ(line.data, "5*2^100+1");
    // Three texts were handed out but only two combinations begun, so the count stands at 3: it
    // follows combinations and not templates.
    EXPECT_EQ(reader->Line(), 3);
}

TEST_F(Abc2Test, ResultLimitSkipsCombinations) {
    // One prime per value of b: after 2*2^5+1 is reported prime, b = 5 is done.
    auto reader = OpenProbe<Abc2File>("ABC2 $a*2^$b+1 // {number_primes,$b,1}\na: from 1 to 3\nb: in {5 6}\n");
    String line;
    std::vector<std::string> handed;
    // The bound of 20 ends the loop even if the reader never reports its end.
    while (handed.size() < 20 && reader->GetNextLine(line, nullptr, nullptr) == 0) {
        handed.emplace_back(line.data);
        reader->ProcessResult(handed.back() == "2*2^5+1", nullptr, nullptr);
    }
    // 3*2^5+1 is missing because b = 5 had reached its one prime, while b = 6 has no prime and
    // runs through all three values of a.
    EXPECT_EQ(handed, (std::vector<std::string>{"1*2^5+1", "2*2^5+1", "1*2^6+1", "2*2^6+1", "3*2^6+1"}));
    EXPECT_EQ(reader->Line(), 7) << "the skipped combination still counts";
}

TEST_F(Abc2Test, ResumeThroughTheIniStore) {
    std::string path = Fixture("resume.abc2", "ABC2 $a*2^$b+1\na: from 1 to 3\nb: primes from 10 to 20\n");
    // A position left by an earlier run would make the first reader start somewhere other than the
    // beginning.
    std::remove("qorv.ini");
    {
        // The reader holds a pointer to the store and is declared after it, so it is destroyed
        // first. The block ends both before the second store is created.
        IniStore ini(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
        ASSERT_NE(reader, nullptr);
        // The eighth text is index 7: a = 2 from 7 % 3 = 1, and b = 17 as the third prime after 11
        // and 13.
        EXPECT_EQ(DrainLines(*reader, 8).back(), "2*2^17+1");
    }
    IniStore ini(nullptr, false);
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
    ASSERT_NE(reader, nullptr);
    // The resume repeats the eighth text, since its result was never reported, and then gives the
    // four that remain of the twelve.
    EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"2*2^17+1", "3*2^17+1", "1*2^19+1", "2*2^19+1",
                                                             "3*2^19+1"}));
}

}  // namespace
