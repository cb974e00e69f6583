// The CPAP reader against the test symbol store: header texts and refusals, the search walks
// with scripted results, the sieve's factor claims checked with GMP, exact values, hostile data
// lines, positioning, and a search fed by a GMP primality oracle.
#include "inputfiles/CpapFile.h"

#include <gmp.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InputFileTestSupport.h"
#include "foundation/IniStore.h"
#include "inputfiles/OpenInputFile.h"
#include "support/TestSymbolTable.h"

namespace {

// A CPAP file names a length and a power in its header, and each data line gives an offset and a
// gap. The reader hands out one term at a time, and the result passed to ProcessResult decides
// whether it goes on with the same progression or takes the next line. Drive therefore alternates
// GetNextLine and ProcessResult, with a scripted answer or a real primality test, and records each
// candidate with its report. Afterwards it checks each factor the sieve printed against the number
// itself. The fixture's symbol store evaluates the header's power and the candidate texts.
constexpr char kInvalid[] = "Invalid QK CPAP-? file.  The first line is not of a valid format!\n";

// Opens up the protected position fields for the checks and overrides nothing, so it reads a file
// just as CpapFile does.
class CpapProbe : public CpapFile {
public:
    using CpapFile::CpapFile;
    int Line() const { return lineNumber; }
    bool AtEnd() const { return atEnd; }
};

// Itoa returns an array that the caller owns and must release with delete[], so the digits are
// copied before that.
std::string Decimal(const Integer& v) {
    char* digits = v.Itoa(10);
    std::string text(digits);
    delete[] digits;
    return text;
}

// b^e + offset as decimal text.
std::string PowerPlus(int b, int e, const std::string& offset) {
    // GMP gives an expected value that owes nothing to the reader's own arithmetic: PowerPlus(10,
    // 99, "106") is the decimal text of 10^99+106.
    mpz_t n, o;
    mpz_init(n);
    mpz_init_set_str(o, offset.c_str(), 10);
    mpz_ui_pow_ui(n, static_cast<unsigned long>(b), static_cast<unsigned long>(e));
    mpz_add(n, n, o);
    // With a null buffer GMP allocates the text itself, by default with malloc. It is released
    // with free, unlike the array in Decimal.
    char* s = mpz_get_str(nullptr, 10, n);
    std::string text(s);
    free(s);
    mpz_clear(n);
    mpz_clear(o);
    return text;
}

// GMP returns 2 for a proven prime, 1 for a probable one and 0 for a composite, so both nonzero
// answers count as prime.
bool IsPrime(const Integer& v) { return mpz_probab_prime_p(v.mpz, 25) != 0; }

// One step of a driven search: the candidate handed out and the report its result produced.
struct Step {
    std::string text;
    // Empty when the result produced no report.
    std::string report;
};

class CpapTest : public ReaderTest {
protected:
    // The pointer belongs to the class and not to one store, so it outlives the test body and has
    // to be cleared before the next test.
    void TearDown() override { IniStore::SetCurLinePtr(nullptr); }

    // The header is parsed in AttachIni, so a bad header throws from here. The null store means
    // that no position is resumed.
    std::unique_ptr<CpapProbe> OpenProbe(const std::string& bytes) {
        auto reader = std::make_unique<CpapProbe>(Fixture("cpap.txt", bytes).c_str());
        reader->AttachIni(nullptr);
        return reader;
    }

    // Hands the candidates to result (text, value) until the end or limit steps; every value
    // comes with its candidate and every sieve claim is checked against the number.
    std::vector<Step> Drive(CpapFile& reader, const std::function<bool(const std::string&, const Integer&)>& result,
                            size_t limit = 10000) {
        std::vector<Step> steps;
        String out, report;
        Integer value;
        char valueSet = 0;
        while (steps.size() < limit && reader.GetNextLine(out, &value, &valueSet) == 0) {
            EXPECT_EQ(valueSet, 1) << out.data;
            // Cleared for every candidate, because a flag left from the step before would attach
            // the old report to this one.
            char hasReport = 0;
            reader.ProcessResult(result(out.data, value) ? 1 : 0, &hasReport, &report);
            steps.push_back({out.data, hasReport ? report.data : ""});
        }
        // Runs only after the walk, when all claims of the sieve have reached the sink.
        CheckFactorClaims();
        return steps;
    }

    // Every "%s has factors: %d" names a prime that divides the number.
    void CheckFactorClaims() {
        // Reads everything in the sink, so a second Drive in the same test counts the earlier
        // claims again. The tests that compare claims_ drive one reader once.
        for (const std::string& info : sink_.Infos()) {
            const size_t at = info.find(" has factors: ");
            if (at == std::string::npos) continue;
            const std::string text = info.substr(0, at);
            // 14 is the length of " has factors: ", so the number starts right behind it.
            const long factor = std::stol(info.substr(at + 14));
            // A factor of 1 would divide any number and prove nothing. A failed ASSERT here leaves
            // only this helper; the test that called Drive goes on.
            ASSERT_GT(factor, 1) << info;
            Integer n;
            ASSERT_TRUE(store_.Evaluate(String(text.c_str()), &n, 0)) << text;
            EXPECT_NE(mpz_divisible_ui_p(n.mpz, static_cast<unsigned long>(factor)), 0) << info;
            ++claims_;
        }
    }

    // Constructed with the fixture and so in place before any reader parses a header. The test
    // outside this fixture has no such store, and there the same power is refused.
    TestSymbolTable store_;
    int claims_ = 0;
};

// The power must be exactly b^e: 10^99+1 can be evaluated but is refused all the same, as are the
// base 1 and the exponent 0. Only an expression that cannot be evaluated gets the other text,
// which quotes it with the blank that follows the length.
TEST_F(CpapTest, HeaderTextsAndRefusals) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string thrown;
    } cases[] = {
        {"k = 13", "QK CPAP-13 10^99\n100 6\n", kInvalid},
        {"k = 2", "QK CPAP-2 10^99\n100 6\n", kInvalid},
        {"k = 0", "QK CPAP-0 10^99\n", kInvalid},
        {"k not a number", "QK CPAP-x 10^99\n", kInvalid},
        {"no blank", "QK CPAP-4\n", kInvalid},
        {"no power", "QK CPAP-4 x\n", kInvalid},
        {"not exactly b^e", "QK CPAP-4 10^99+1\n", kInvalid},
        {"negative base", "QK CPAP-4 -10^99\n", kInvalid},
        {"base 1", "QK CPAP-4 1^99\n", kInvalid},
        {"exponent 0", "QK CPAP-4 10^0\n", kInvalid},
        {"not evaluated", "QK CPAP-4 10^99*(\n", "Gapsift file format failed to process the expression \" 10^99*(\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Fixture("cpap.txt", c.bytes);
        char* error = nullptr;
        EXPECT_EQ(OpenInputFile(path.c_str(), nullptr, &error), nullptr);
        EXPECT_EQ(std::string(error), "Error " + c.thrown + " opening file " + path);
    }
    // An empty file reaches this reader only when built directly (the factory reads it as a
    // plain list).
    CpapFile empty(Fixture("empty.txt", "").c_str());
    try {
        empty.AttachIni(nullptr);
        ADD_FAILURE() << "an empty file opened";
    } catch (const ReaderError& e) {
        EXPECT_STREQ(e.what(), "Error, Not a valid Gapsift file");
    }
    // The file has CR LF line ends, and the recognition text below shows that the CR does not
    // become part of the power.
    std::string path = Fixture("cpap.txt", "QK CPAP-4 10^99\r\n100 6\r\n");
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, nullptr));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->GetTypeName() == "CPAP_FILE");
    EXPECT_EQ(sink_.Errors().back(), "Recognized Gapsift file:  10^99\n");
}

TEST(CpapStub, TheServerBuildNeverOpensACpapFile) {
    ScopedWorkDir dir;
    CapturingSink sink;
    const std::string path = dir.File("cpap.txt");
    WriteFileBytes(path, "QK CPAP-4 10^99\n100 6\n");
    // Both ways of opening must refuse the file, although its header is one that opens in the
    // tests with a symbol store.
    for (auto open : {&OpenInputFile, &OpenUntrustedInputFile}) {
        char* error = nullptr;
        EXPECT_EQ(open(path.c_str(), nullptr, &error), nullptr);
        EXPECT_EQ(std::string(error),
                  "Error Gapsift file format failed to process the expression \" 10^99\"\n opening file " + path);
    }
}

// The line "100 6" stands for the terms at offsets 100, 106 and 112. The middle one is tested
// first, then the first, then the third, and only when all three are prime do the numbers between
// them matter. These are the offsets 102, 104, 108 and 110.
TEST_F(CpapTest, Cpap3WalkWithAllBetweenNumbersComposite) {
    auto reader = OpenProbe("QK CPAP-3 10^99\n100 6\n");
    // The terms are prime, every between-number composite.
    auto steps = Drive(*reader, [](const std::string& text, const Integer&) {
        return text == "10^99+100+6" || text == "10^99+100" || text == "10^99+100+6+6";
    });
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps[0].text, "10^99+100+6");
    EXPECT_EQ(steps[1].text, "10^99+100");
    EXPECT_EQ(steps[2].text, "10^99+100+6+6");
    EXPECT_EQ(steps[2].report, " - AP-3 (Gap 6) -\n");
    // The between-numbers not flagged by the sieve, in order; "+10" always.
    std::vector<std::string> between;
    for (size_t i = 3; i < steps.size(); ++i) between.push_back(steps[i].text);
    ASSERT_FALSE(between.empty());
    EXPECT_EQ(between.back(), "10^99+100+10");
    const std::vector<std::string> all{"10^99+100+2", "10^99+100+4", "10^99+100+8", "10^99+100+10"};
    size_t next = 0;
    // Since the sieve may leave some out, this checks for a subsequence: with +4 and +10 tested,
    // next moves to 1 and then to 3. A text that is unknown or comes too early runs next to the
    // end of the list.
    for (const auto& b : between) {
        while (next < all.size() && all[next] != b) ++next;
        EXPECT_LT(next, all.size()) << b << " out of order or unknown";
    }
    // Tested numbers and printed factors must add up to four, so a between-number that was dropped
    // without a reason would show here.
    EXPECT_EQ(between.size() + static_cast<size_t>(claims_), all.size())
        << "every between-number is either tested or shown to have a factor";
    EXPECT_EQ(steps.back().report, " - !!CPAP-3!! -  (Gap 6, base=10^99+100)\n");
}

// The three terms are prime, but so is offset 110, which lies between 106 and 112. The terms are
// then in progression but not consecutive primes, and the report has to say so.
TEST_F(CpapTest, APrimeBetweenNumberEndsTheProgression) {
    auto reader = OpenProbe("QK CPAP-3 10^99\n100 6\n");
    auto steps = Drive(*reader, [](const std::string& text, const Integer&) {
        return text == "10^99+100+6" || text == "10^99+100" || text == "10^99+100+6+6" || text == "10^99+100+10";
    });
    EXPECT_EQ(steps.back().text, "10^99+100+10");
    EXPECT_EQ(steps.back().report, " - Last AP is not CPAP-3 -  (Gap was 6)\n");
}

TEST_F(CpapTest, SearchBranches) {
    {
        SCOPED_TRACE("CPAP-5: four prime terms, a prime between the third and the fourth");
        // Middle term 3; terms 3, 2, 1, then 4 prime, term 5 composite.
        auto reader = OpenProbe("QK CPAP-5 10^99\n1000 30\n");
        // The terms lie at 1000, 1030, 1060, 1090 and 1120. The prime at 1070 falls between the
        // third and the fourth, so the four prime terms are not consecutive. The first three still
        // are, and the report falls back to a CPAP-3 based at 1000.
        const std::string t1 = "10^99+1000";
        auto steps = Drive(*reader, [&](const std::string& text, const Integer&) {
            return text == t1 || text == t1 + "+30" || text == t1 + "+30+30" || text == t1 + "+30+30+30" ||
                   text == t1 + "+70";
        });
        EXPECT_EQ(steps.back().text, t1 + "+70");
        EXPECT_EQ(steps.back().report,
                  " - Last AP is not CPAP-4 -  (Gap was 30)\n !!But it is:\n - !!CPAP-3!! -  (Gap 30, base=10^99+1000)\n");
        EXPECT_EQ(steps[0].text, t1 + "+30+30");
    }
    {
        SCOPED_TRACE("composite middle: the next line, a repeated middle is not tested");
        // The middles are 106, none for the gap 0, then 106 again as 94+12, and 118 twice. Only
        // 106 and 118 are handed out, once each.
        auto reader = OpenProbe("QK CPAP-3 10^99\n100 6\n106 0\n94 12\n112 6\n112 6\n");
        auto steps = Drive(*reader, [](const std::string&, const Integer&) { return false; });
        std::vector<std::string> texts;
        for (const auto& s : steps) texts.push_back(s.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"10^99+100+6", "10^99+112+6"}))
            << "106 0 is a bad line, 94 12 has the middle 106 just found composite, and 112 6 repeats";
    }
    {
        SCOPED_TRACE("middle prime, term 1 composite: reset without term 3");
        auto reader = OpenProbe("QK CPAP-3 10^99\n100 6\n200 6\n");
        // Once the first term fails the progression is lost, so 10^99+100+6+6 must not be asked
        // for and the next line begins with its middle term.
        auto steps = Drive(*reader, [](const std::string& text, const Integer&) { return text == "10^99+100+6"; });
        std::vector<std::string> texts;
        for (const auto& s : steps) texts.push_back(s.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"10^99+100+6", "10^99+100", "10^99+200+6"}));
    }
    {
        SCOPED_TRACE("without ProcessResult: one middle term per line");
        // A result is what moves the search on within a line. Without one, each call leaves the
        // progression and takes the middle term of the next line.
        auto reader = OpenProbe("QK CPAP-4 10^99\n100 6\n200 6\n");
        EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"10^99+100+6", "10^99+200+6"}));
    }
}

TEST_F(CpapTest, ValuesAreExact) {
    auto reader = OpenProbe("QK CPAP-4 10^99\n123456789012 1000\n");
    String out;
    Integer value;
    char valueSet = 0;
    std::vector<std::string> values;
    // The order in which the four terms of a CPAP-4 are handed out, starting at the second. For j
    // = 3 the offset is 123456789012 + 2*1000 = 123456791012.
    for (int j : {2, 1, 3, 4}) {
        ASSERT_EQ(reader->GetNextLine(out, &value, &valueSet), 0);
        EXPECT_EQ(valueSet, 1);
        EXPECT_EQ(Decimal(value), PowerPlus(10, 99, std::to_string(123456789012 + (j - 1) * 1000))) << out.data;
        Integer evaluated;
        ASSERT_TRUE(store_.Evaluate(out, &evaluated, 0));
        EXPECT_EQ(Decimal(evaluated), Decimal(value)) << "the text is the value";
        // Each term has to be reported prime to get the next one; the file has only this one data
        // line to offer.
        reader->ProcessResult(1, nullptr, nullptr);
    }
    // Without a value pointer the flag stays 0.
    auto plain = OpenProbe("QK CPAP-4 10^99\n1 10\n");
    // Starts at a value that is neither 0 nor 1, so the check below proves that the reader writes
    // the flag and does not leave it alone.
    valueSet = 5;
    ASSERT_EQ(plain->GetNextLine(out, nullptr, &valueSet), 0);
    EXPECT_EQ(valueSet, 0);
}

TEST_F(CpapTest, FractionalOffsetsRoundAsPercentDotZeroFDoes) {
    // Halves go to the even neighbour, in the text and in the value alike.
    const struct {
        const char* offset;
        const char* whole;
    } cases[] = {{"0.5", "0"}, {"1.5", "2"}, {"2.5", "2"}, {"3.5", "4"}, {"100.5", "100"},
                 {"101.5", "102"}, {"7.4999", "7"}, {"7.5001", "8"}};
    // An offset of 100.5 must give the text 10^99+100+6 and the value 10^99+106. If text and value
    // were rounded by different rules, the number tested would not be the one reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        auto reader = OpenProbe(std::string("QK CPAP-3 10^99\n") + c.offset + " 6\n");
        String out;
        Integer value;
        char valueSet = 0;
        ASSERT_EQ(reader->GetNextLine(out, &value, &valueSet), 0);
        EXPECT_EQ(std::string(out.data), std::string("10^99+") + c.whole + "+6");
        ASSERT_EQ(valueSet, 1);
        EXPECT_EQ(Decimal(value), PowerPlus(10, 99, std::to_string(std::stoi(c.whole) + 6)));
    }
}

TEST_F(CpapTest, HostileDataLinesAreSkipped) {
    auto reader = OpenProbe(
        "QK CPAP-3 10^99\n100 0\n100 -6\n100 2\n100 1\n100 x\nabc 6\n100\n1e300 6\n100 99999999999\n\n"
        "100 2147483647\n7 6\n");
    // Marks all three terms of the one usable huge line as prime, so the search gets as far as the
    // numbers between them. The gap 2147483647 is the largest signed 32-bit value, and two gaps no
    // longer fit that type, which the third term must survive.
    auto steps = Drive(*reader, [](const std::string& text, const Integer&) {
        return text.find("+2147483647") != std::string::npos || text == "10^99+100";
    });
    std::vector<std::string> texts;
    for (const auto& s : steps) texts.push_back(s.text);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "10^99+100+2147483647");
    EXPECT_EQ(texts[1], "10^99+100");
    EXPECT_EQ(texts[2], "10^99+100+2147483647+2147483647");
    EXPECT_EQ(steps[2].report, " - AP-3 (Gap 2147483647) -\n");
    EXPECT_EQ(texts[3], "10^99+7+6") << "the huge progression is not sieved but refused";
    EXPECT_TRUE(sink_.Contains("gap 2147483647 is too large"));
}

// Position 1 is the first data line and not the header, so position 3 lands on "300 6". Going back
// to 1 afterwards must work as well, and so must leaving the end that position 9 ran into.
TEST_F(CpapTest, SkipToLineCountsFileLines) {
    auto reader = OpenProbe("QK CPAP-3 10^99\n100 6\n200 6\n300 6\n");
    String out;
    EXPECT_EQ(reader->SkipToLine(3), 0);
    ASSERT_EQ(reader->GetNextLine(out, nullptr, nullptr), 0);
    EXPECT_STREQ(out.data, "10^99+300+6");
    EXPECT_EQ(reader->SkipToLine(1), 0);
    ASSERT_EQ(reader->GetNextLine(out, nullptr, nullptr), 0);
    EXPECT_STREQ(out.data, "10^99+100+6");
    EXPECT_EQ(reader->SkipToLine(9), -1);
    EXPECT_TRUE(reader->AtEnd());
    EXPECT_EQ(reader->SkipToLine(2), 0);
    ASSERT_EQ(reader->GetNextLine(out, nullptr, nullptr), 0);
    EXPECT_STREQ(out.data, "10^99+200+6");
}

TEST_F(CpapTest, ResumeThroughTheIniStore) {
    std::string text = "QK CPAP-3 10^99\n";
    for (int i = 1; i <= 9; ++i) text += std::to_string(i * 100) + " 6\n";
    std::string path = Fixture("resume.txt", text);
    // A position left by another test would move the first start.
    std::remove("qorv.ini");
    {
        // The block closes the reader and then its store before the second session opens. Offset
        // 600 comes again there, because it was the last candidate handed out and no result was
        // reported for it.
        IniStore ini(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(DrainLines(*reader, 6).back(), "10^99+600+6");
    }
    IniStore ini(nullptr, false);
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(DrainLines(*reader, 2), (std::vector<std::string>{"10^99+600+6", "10^99+700+6"}));
}

// Real progressions near 10^20, found with GMP, among lines that are none: the search fed by a
// primality oracle claims exactly the real ones and never a number it did not test or sieve.
TEST_F(CpapTest, OracleDrivenSearchFindsTheRealProgressions) {
    mpz_t n0, p, q, r;
    mpz_inits(n0, p, q, r, nullptr);
    mpz_ui_pow_ui(n0, 10, 20);
    mpz_nextprime(p, n0);
    mpz_nextprime(q, p);
    mpz_nextprime(r, q);
    std::vector<std::pair<unsigned long, unsigned long>> found;  // offset of the first, gap
    // p, q and r are three consecutive primes. Equal distances make them a real CPAP-3, kept as
    // the offset of p from 10^20 and the gap. The bound of 200000 steps ends the loop even if two
    // are never found.
    for (int i = 0; i < 200000 && found.size() < 2; ++i) {
        mpz_t d1, d2;
        mpz_inits(d1, d2, nullptr);
        mpz_sub(d1, q, p);
        mpz_sub(d2, r, q);
        if (mpz_cmp(d1, d2) == 0) {
            mpz_t off;
            mpz_init(off);
            mpz_sub(off, p, n0);
            found.emplace_back(mpz_get_ui(off), mpz_get_ui(d1));
            mpz_clear(off);
        }
        mpz_clears(d1, d2, nullptr);
        // Slides the window by one prime. The order matters: q has to be copied to p before r
        // overwrites it.
        mpz_set(p, q);
        mpz_set(q, r);
        mpz_nextprime(r, r);
    }
    mpz_clears(n0, p, q, r, nullptr);
    // Stands after the GMP numbers are cleared, so leaving the test here leaks nothing.
    ASSERT_EQ(found.size(), 2u);

    std::string text = "QK CPAP-3 10^20\n";
    std::vector<std::string> expected;
    // The decoy starts at the offset plus 1. The prime p is odd and the gap between odd primes is
    // even, so all its terms are even and the search must drop it at the middle term.
    for (auto [offset, g] : found) {
        // A line that is no progression before each real one.
        text += std::to_string(offset + 1) + " " + std::to_string(g) + "\n";
        text += std::to_string(offset) + " " + std::to_string(g) + "\n";
        expected.push_back(" - !!CPAP-3!! -  (Gap " + std::to_string(g) + ", base=10^20+" + std::to_string(offset) + ")\n");
    }
    auto reader = OpenProbe(text);
    // The oracle judges the value and not the text, which is sound because Drive checks that a
    // value came with each candidate.
    auto steps = Drive(*reader, [](const std::string&, const Integer& v) { return IsPrime(v); });
    std::vector<std::string> claims;
    for (const auto& s : steps)
        if (s.report.find("!!CPAP") != std::string::npos) claims.push_back(s.report);
    // Compares the whole list in file order, so a missed progression, a false claim and a repeated
    // claim all fail.
    EXPECT_EQ(claims, expected);
    EXPECT_GT(claims_, 0) << "the sieve spared the tester some numbers";
}

}  // namespace
