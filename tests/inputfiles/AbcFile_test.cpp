// The ABC reader: expansion as the server uses it, header failures, the result logic, the result
// limit, modular conditions, positioning and resume, and hostile files.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AbcTestSupport.h"
#include "foundation/IniStore.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/NumberLimit.h"
#include "support/ExprEval.h"
#include "support/TestSymbolTable.h"

namespace {

class AbcTest : public AbcReaderTest {
protected:
    void TearDown() override { IniStore::SetCurLinePtr(nullptr); }
};

// Templates(3) gives "ABC $a+0|$a+1|$a+2". A separator goes only between templates, so count is
// exactly their number, which the limit of 200 depends on.
std::string Templates(int count) {
    std::string t = "ABC ";
    for (int i = 0; i < count; ++i) t += (i ? "|$a+" : "$a+") + std::to_string(i);
    return t + "\n";
}

// Every line of a file yields its first template when no result is reported: the server's use.
TEST_F(AbcTest, ExpandsEveryDataLineWithItsFirstTemplate) {
    // A row without enough values still takes up a line and hands out an empty text. Substitution
    // is a single pass: with the words "$b" and "1", $a becomes "$b" and stays that way, giving
    // "$b+1". With two blanks in "5  7", $b and $c both receive 7.
    struct Case {
        const char* name;
        std::string bytes;
        // Each entry pairs a text with the reader's line count after the read, so the first data
        // line gives 2.
        std::vector<Handed> expected;
    } cases[] = {
        {"one template", "ABC $a*2^$b+1\n3 100\n", {{"3*2^100+1", 2}}},
        {"three templates: always the first",
         "ABC $a*2^$b+1|$a*2^$b-1&$a*2^$b+3\n3 100\n5 7\n",
         {{"3*2^100+1", 2}, {"5*2^7+1", 3}}},
        {"too few values: empty, still counted", "ABC $a*2^$c+1\n5 7\n1 2 3\n",
         {{"", 2}, {"1*2^3+1", 3}}},
        {"two blanks: the second word twice", "ABC $a*2^$b+1\n5  7\n", {{"5*2^7+1", 2}}},
        {"two blanks with three variables", "ABC $a+$b+$c\n5  7\n", {{"5+7+7", 2}}},
        {"upper-case variable names", "ABC $A*2^$B+1\n3 100\n", {{"3*2^100+1", 2}}},
        {"a tab does not start a value", "ABC $a*2^$b+1\n3\t100\n", {{"", 2}}},
        {"no variables", "ABC x1\nanything\n", {{"x1", 2}}},
        {"blanks before the template are dropped", "ABC    $a+1\n2\n", {{"2+1", 2}}},
        {"empty data line in the middle", "ABC $a+1\n2\n\n3\n",
         {{"2+1", 2}, {"", 3}, {"3+1", 4}}},
        {"last line without a line end", "ABC $a+1\n2\n7", {{"2+1", 2}, {"7+1", 3}}},
        {"words are substituted as written", "ABC ($a)*$b\nx-1 y\n", {{"(x-1)*y", 2}}},
        {"a value with '$' is not substituted again", "ABC $a+$b\n$b 1\n", {{"$b+1", 2}}},
        {"byte 0xDD separates templates", "ABC $a+1\xDD$a-1\n4\n", {{"4+1", 2}}},
        {"options are not templates", "ABC $a+1 // {number_primes,$z,5}\n4\n", {{"4+1", 2}}},
    };
    for (const auto& c : cases) {
        ForEachLineEnd(c.name, c.bytes, [&](const std::string& bytes) {
            auto reader = OpenProbe<AbcFile>(bytes);
            EXPECT_EQ(DrainWithLines(*reader), c.expected);
            String line;
            EXPECT_EQ(reader->GetNextLine(line, nullptr, nullptr), -1) << "stays at the end";
        });
    }
}

TEST_F(AbcTest, FactoryChoosesTheAbcReaders) {
    // Both functions share one signature, so the same checks run through either pointer and must
    // find the same reader type.
    for (auto open : {&OpenInputFile, &OpenUntrustedInputFile}) {
        // The first element spells out std::pair so that the type of the list can be deduced from
        // it; the bare braces of the second then convert to that type.
        for (const auto& [bytes, tag] : {std::pair<std::string, const char*>{"ABC $a+1\n1\n", "ABC_FILE"},
                                         {"ABCD $a+1 [1]\n1\n", "ABCD_FILE"}}) {
            SCOPED_TRACE(tag);
            std::string path = Fixture("f.txt", bytes);
            // The pointer starts as null and is streamed only when the assertion below fails.
            char* error = nullptr;
            std::unique_ptr<InputFile> reader(open(path.c_str(), nullptr, &error));
            ASSERT_NE(reader, nullptr) << error;
            EXPECT_TRUE(reader->GetTypeName() == tag);
        }
    }
}

TEST_F(AbcTest, OpeningPrintsRecognitionAndForcedDescription) {
    auto reader = Open("ABC $a+1\n1\n");
    ASSERT_NE(reader, nullptr);
    // Entries keeps the forced flag beside the text. The recognition message must come first and
    // unforced, the description second and forced.
    auto entries = sink_.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Recognized ABC Sieve file: \n");
    EXPECT_FALSE(entries[0].forced);
    EXPECT_EQ(entries[1].text, "ABC File\n");
    EXPECT_TRUE(entries[1].forced);
}

TEST_F(AbcTest, RefusedHeadersTable) {
    // The shortest header that opens has six characters, counted after options and trailing blanks
    // are cut: "ABC x1" passes, while "ABC x \t \n" shrinks to five and is refused.
    const std::string invalid = "Invalid file.  The first line is not of a valid format!\n";
    // The count includes empty templates: 100 '&' and 100 '|' before a single x separate 201 of
    // them, one too many, although only the last has any text.
    const std::string tooMany = "\nCritical Error, TOO many initializers in ABC type file. Max is 200\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string thrown;  // empty: opens
    } cases[] = {
        {"six characters", "ABC x1\n", ""},
        {"five characters", "ABC x\n", invalid},
        {"short once the options are cut", "ABC x // {number_primes,$a,1}\n", invalid},
        {"short once trailing blanks are cut", "ABC x \t \n", invalid},
        {"'$' before a digit", "ABC $1*2^$b+1\n", invalid},
        {"'$' at the end", "ABC 3*2^100+$\n", invalid},
        {"200 templates", Templates(200), ""},
        {"201 templates", Templates(201), tooMany},
        {"201 empty templates", "ABC " + std::string(100, '&') + std::string(100, '|') + "x\n", tooMany},
    };
    for (const auto& c : cases) {
        ForEachLineEnd(c.name, c.bytes, [&](const std::string& bytes) {
            std::string error;
            auto reader = Open(bytes, &error);
            if (c.thrown.empty()) {
                EXPECT_NE(reader, nullptr);
                // Opening successfully must also leave the error text empty.
                EXPECT_EQ(error, "");
            } else {
                EXPECT_EQ(reader, nullptr);
                EXPECT_EQ(error, "Error " + c.thrown + " opening file " + path_);
            }
        });
    }
    // A file whose header cannot be read at all.
    AbcFile empty(Fixture("empty.txt", "").c_str());
    try {
        empty.AttachIni(nullptr);
        ADD_FAILURE() << "an empty file opened";
    } catch (const ReaderError& e) {
        // Called directly, the reader throws its bare text, without the "Error ... opening file"
        // frame found on messages that come through Open.
        EXPECT_STREQ(e.what(), "Error, Not a valid ABC Sieve file");
    }
}

// Reports results in turn and records what is handed out, the reports, and the expression
// handed out after the last result.
struct ResultRun {
    std::vector<std::string> handed;
    std::vector<std::string> reports;
};

// Each result answers the text read just before it, so reads and results must alternate. One more
// read after the last result shows where that result led, so handed normally has one entry more
// than results.
ResultRun RunResults(InputFile& reader, const std::vector<int>& results) {
    ResultRun run;
    String line;
    for (int result : results) {
        // Running out of lines early leaves the remaining results unused, and the final read then
        // records "<end>".
        if (reader.GetNextLine(line, nullptr, nullptr) != 0) break;
        run.handed.emplace_back(line.data);
        // 7 is neither of the two allowed values, so the check below fails if ProcessResult leaves
        // the flag alone.
        char hasReport = 7;
        // If a report is flagged but not written, this text turns up in the list and gives it
        // away.
        String report("untouched");
        reader.ProcessResult(result, &hasReport, &report);
        if (hasReport) run.reports.emplace_back(report.data);
        EXPECT_TRUE(hasReport == 0 || hasReport == 1);
    }
    run.handed.push_back(reader.GetNextLine(line, nullptr, nullptr) == 0 ? line.data : "<end>");
    return run;
}

// The separator before a template decides what its result does. In A|B&C a composite on B follows
// '|' and ends the line only while no prime has been found; in A&B|C a composite on B follows '&'
// and ends it at once, so C is never handed out.
TEST_F(AbcTest, ResultLogicTable) {
    const int P = 1, C = 0;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> results;
        std::vector<std::string> handed;
        // In these rows a report comes only when the last template is prime: P C on two
        // alternatives gives none, P C P gives a partial set and P P P a complete one. An empty
        // list means that the flag stayed 0 after every result.
        std::vector<std::string> reports;
    } cases[] = {
        {"A|B: a composite lets the alternative follow", "ABC $a*2^$b+1|$a*2^$b-1\n3 100\n5 100\n",
         {C, C}, {"3*2^100+1", "3*2^100-1", "5*2^100+1"}, {}},
        {"A|B: a prime moves on to the alternative too", "ABC $a+1|$a-1\n2\n4\n", {P, C},
         {"2+1", "2-1", "4+1"}, {}},
        {"A&B: a composite ends the line", "ABC $a+1&$a-1\n2\n4\n", {C}, {"2+1", "4+1"}, {}},
        {"A&B: two primes are a complete set", "ABC $a+1&$a-1\n2\n4\n", {P, P},
         {"2+1", "2-1", "4+1"}, {"  - Complete Set -"}},
        {"three alternatives, P C P", "ABC $a+1|$a+3|$a+7\n4\n6\n", {P, C, P},
         {"4+1", "4+3", "4+7", "6+1"}, {"  - Partial Set -"}},
        {"three alternatives, P P P", "ABC $a+1|$a+3|$a+7\n4\n6\n", {P, P, P},
         {"4+1", "4+3", "4+7", "6+1"}, {"  - Complete Set -"}},
        {"three alternatives, C C C: no prime, no report", "ABC $a+1|$a+3|$a+7\n4\n6\n", {C, C, C},
         {"4+1", "4+3", "4+7", "6+1"}, {}},
        {"A|B&C: a composite last member with no prime ends the line",
         "ABC $a+1|$a+3&$a+7\n4\n6\n", {C, C}, {"4+1", "4+3", "6+1"}, {}},
        {"A|B&C: after a prime the next group follows", "ABC $a+1|$a+3&$a+7\n4\n6\n", {P, C},
         {"4+1", "4+3", "4+7"}, {}},
        {"the deciding flag is the one before: A&B|C, P C ends the line",
         "ABC $a+1&$b+1|$b+3\n2 4\n6 8\n", {P, C}, {"2+1", "4+1", "6+1"}, {}},
        {"A&B|C, P P P", "ABC $a+1&$b+1|$b+3\n2 4\n6 8\n", {P, P, P},
         {"2+1", "4+1", "4+3", "6+1"}, {"  - Complete Set -"}},
        {"a single template never reports", "ABC $a+1\n2\n4\n", {P}, {"2+1", "4+1"}, {}},
        {"byte 0xDD acts as '|'", "ABC $a+1\xDD$a-1\n4\n6\n", {C}, {"4+1", "4-1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = OpenProbe<AbcFile>(c.bytes);
        ResultRun run = RunResults(*reader, c.results);
        EXPECT_EQ(run.handed, c.handed);
        EXPECT_EQ(run.reports, c.reports);
    }
}

// The data lines have b = 100, 100 and 101. One prime at b = 100 with a limit of 1 therefore drops
// the second line and keeps the third, whose value has its own count.
TEST_F(AbcTest, ResultLimitSkipsValuesThatReachedTheirCount) {
    struct Case {
        const char* name;
        std::string options;
        // The results go to the first lines in turn; afterwards lines are only read, so the counts
        // stay as these results left them.
        std::vector<int> results;      // for the first lines in turn
        std::vector<std::string> next;  // everything handed out afterwards
        std::string description;
    } cases[] = {
        {"one prime per b", "// {number_primes,$b,1}", {1}, {"7*2^101+1"},
         "ABC File Processing for at most 1 Primes\n\n"},
        {"a composite does not count for primes", "// {number_primes,$b,1}", {0},
         {"5*2^100+1", "7*2^101+1"}, "ABC File Processing for at most 1 Primes\n\n"},
        {"one composite per b", "// {number_comps,$b,1}", {0}, {"7*2^101+1"},
         "ABC File Processing for at most 1 Composites\n\n"},
        {"primes first when both appear", "// {number_comps,$b,1} {number_primes,$b,1}", {0},
         {"5*2^100+1", "7*2^101+1"}, "ABC File Processing for at most 1 Primes\n\n"},
        {"two primes per b", "// {number_primes,$b,2}", {1}, {"5*2^100+1", "7*2^101+1"},
         "ABC File Processing for at most 2 Primes\n\n"},
        {"upper-case variable: no limit", "// {number_primes,$B,1}", {1},
         {"5*2^100+1", "7*2^101+1"}, "ABC File\n"},
        {"N = 0 never skips", "// {number_primes,$b,0}", {1}, {"5*2^100+1", "7*2^101+1"},
         "ABC File Processing for at most 0 Primes\n\n"},
        {"negative N never skips", "// {number_primes,$b,-3}", {1}, {"5*2^100+1", "7*2^101+1"},
         "ABC File Processing for at most -3 Primes\n\n"},
        {"a variable no template uses: no limit", "// {number_primes,$c,1}", {1},
         {"5*2^100+1", "7*2^101+1"}, "ABC File\n"},
        {"N too large for an int: no limit", "// {number_primes,$b,99999999999}", {1},
         {"5*2^100+1", "7*2^101+1"}, "ABC File\n"},
        {"option cut off: no limit", "// {number_primes,$b,", {1}, {"5*2^100+1", "7*2^101+1"},
         "ABC File\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink keeps messages across the cases of one test, and the check for exactly two
        // would fail from the second case on.
        sink_.Clear();
        auto reader = OpenProbe<AbcFile>("ABC $a*2^$b+1 " + c.options + "\n3 100\n5 100\n7 101\n");
        auto errors = sink_.Errors();
        // This has to stop the test before errors[1] is used on a shorter list.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[1], c.description);
        String line;
        for (int result : c.results) {
            ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
            // Both report arguments may be null when the caller wants only the counting.
            reader->ProcessResult(result, nullptr, nullptr);
        }
        std::vector<std::string> next;
        while (reader->GetNextLine(line, nullptr, nullptr) == 0) next.emplace_back(line.data);
        EXPECT_EQ(next, c.next);
        // Three data lines bring the count to 4, whether they were handed out or passed over.
        EXPECT_EQ(reader->Line(), 4) << "skipped lines still count";
    }
}

// Many values cross several 16-entry merges of both lists, with keys in shuffled order and keys
// whose order differs between signed and unsigned comparison.
TEST(NumberLimit, CountsAndDoneListsAcrossMerges) {
    std::vector<std::string> keys;
    // The keys run from -150000 to 238031, with the first 19 negative. With the two ends of the
    // 64-bit range there are 52 of them, enough to cross a merge of 16 several times.
    for (int i = 0; i < 50; ++i) keys.push_back(std::to_string(i * 7919 - 150000));
    keys.push_back("9223372036854775807");
    keys.push_back("-9223372036854775808");
    std::vector<int> wanted(keys.size());
    std::vector<size_t> reports;
    std::mt19937 random(12345);
    for (size_t i = 0; i < keys.size(); ++i) {
        wanted[i] = static_cast<int>(random() % 3);  // 0, 1 or 2 results
        // An index is entered once per result, so a key with two results appears twice and the
        // shuffle can set them far apart.
        for (int r = 0; r < wanted[i]; ++r) reports.push_back(i);
    }
    std::shuffle(reports.begin(), reports.end(), random);

    auto limit = NumberLimit::Parse("{number_primes,$a,2}");
    ASSERT_NE(limit, nullptr);
    // There is one value per letter of the alphabet; the option names $a, so only index 0 matters
    // here.
    std::string values[26];
    for (size_t i : reports) {
        values[0] = keys[i];
        // If this call counted, every report would count double and a key with a single result
        // would already reach the limit of 2.
        limit->CountResult(values, false);  // the wrong kind never counts
        limit->CountResult(values, true);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        values[0] = keys[i];
        // Keys with 0 or 1 results are still wanted, those with 2 are not. The check runs after
        // all reports, so it also shows that no key has picked up another's count.
        EXPECT_EQ(limit->IsWanted(values), wanted[i] < 2);
    }
}

TEST(NumberLimit, OptionsAndKeys) {
    struct Option {
        const char* text;
        bool valid;
        // The variable is the zero-based letter, 1 for $b and 25 for $z. The count must fit an
        // int, so 2147483648 makes the option invalid, while a missing closing brace does not.
        int variable, maxCount;
        bool primes;
    } options[] = {
        {"{number_primes,$b,1}", true, 1, 1, true},
        {"{number_comps,$z,-4}", true, 25, -4, false},
        {"{number_primes,$a, 7}", true, 0, 7, true},
        {"{number_primes,$a,7", true, 0, 7, true},
        {"{number_primes,$B,1}", false, 0, 0, false},
        {"{number_primes,$ab,1}", false, 0, 0, false},
        {"{number_primes,$a,x}", false, 0, 0, false},
        {"{number_primes,$a,2147483648}", false, 0, 0, false},
        {"{number_primes,$", false, 0, 0, false},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.text);
        auto limit = NumberLimit::Parse(o.text);
        ASSERT_EQ(limit != nullptr, o.valid);
        // A refused option gives no object, so there is nothing further to query.
        if (!limit) continue;
        EXPECT_EQ(limit->Variable(), o.variable);
        EXPECT_EQ(limit->MaxCount(), o.maxCount);
        EXPECT_EQ(limit->CountsPrimes(), o.primes);
    }
    // The key is the leading number of the text, wrapped to 64 bits: 2^64 - 1 becomes -1 and 2^64
    // becomes 0. Texts without a number give 0 as well, so "x", the empty text and 2^64 share one
    // key.
    struct Key {
        const char* text;
        int64_t key;
    } keys[] = {{"123", 123}, {"-5", -5}, {"+7", 7}, {"x", 0}, {"", 0}, {"12abc", 12},
                {"18446744073709551615", -1}, {"18446744073709551616", 0}};
    for (const auto& k : keys) EXPECT_EQ(NumberLimit::KeyOf(k.text), k.key) << k.text;
}

// Residues are reduced modulo 2^31 into the non-negative range, so 0-5 becomes 2147483648 - 5 =
// 2147483643. The size limit is on the finished text: with 9^9 = 387420489 the first group takes
// 13 characters and each tagged one 23, so two tagged groups make 59 and fit, while three make 82
// and leave an empty condition.
TEST_F(AbcTest, ModularConditionTable) {
    // Stub runs without a symbol table, so only items that are plain digits after substitution
    // survive; Fake creates one that can evaluate expressions.
    enum Store { Stub, Fake };
    const std::string a100(100, '9');
    struct Case {
        const char* name;
        std::string options;
        std::string line;
        Store store;
        std::string condition;  // "<throws>" when GetNextLine throws
    } cases[] = {
        {"substituted", "-f{$a,7}", "12 5", Stub, "{12,7}"},
        {"an item the stub cannot evaluate", "-f{$a*2,7}", "12 5", Stub, ""},
        {"evaluated by the store", "-f{$a*2,7}", "12 5", Fake, "{24,7}"},
        {"digits only stay without a store", "-f{3,1}{y,4,5}", "12 5", Stub, "{3,1}{y,4,5}"},
        {"tagged groups are evaluated", "-f{1,1}{y,$a+1,$b+1}{p,$b*2}", "12 5", Fake,
         "{1,1}{y,13,6}{p,10}"},
        {"unknown tag", "-f{3,1}{z,1}", "12 5", Stub, "<throws>"},
        {"unknown tag after a dropped item", "-f{$a*2,1}{z,1}", "12 5", Stub, "<throws>"},
        {"'{' at the very end", "-f{3,1}{", "12 5", Stub, "<throws>"},
        {"a value too long for the buffer", "-f{$a,7}", a100 + " 5", Stub, ""},
        {"a variable no template uses", "-f{$c,7}", "12 5", Fake, ""},
        {"'$' before a non-letter", "-f{$1,7}", "12 5", Fake, ""},
        {"negative residue is non-negative", "-f{0-5,7}", "12 5", Fake, "{2147483643,7}"},
        {"residue modulo 2^31", "-f{2^31+3,7}", "12 5", Fake, "{3,7}"},
        {"growing items that still fit", "-f{9^9,1}{y,9^9,9^9}{y,9^9,9^9}", "12 5", Fake,
         "{387420489,1}{y,387420489,387420489}{y,387420489,387420489}"},
        {"growing items past 79 characters", "-f{9^9,1}{y,9^9,9^9}{y,9^9,9^9}{y,9^9,9^9}", "12 5",
         Fake, ""},
        {"no '}': no condition, the text stays", "-f{3,1", "12 5", Stub, "<before>"},
        {"a tab ends the condition and stays", "-f{$a,7}\tmore", "12 5", Stub, "{12,7}\t"},
        {"a blank ends it", "-f{$a,7} {number_primes,$a,5}", "12 5", Stub, "{12,7}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestSymbolTable> store;
        // The store is never passed to the reader; it takes effect by existing. It has to be
        // created before the line is read and outlive the reader, which the order of the two
        // declarations ensures.
        if (c.store == Fake) store = std::make_unique<TestSymbolTable>();
        // The marker separates two outcomes: a condition that is dropped leaves an empty text,
        // while one without its closing brace leaves the marker in place.
        SetModularCondition("<before>");
        auto reader = OpenProbe<AbcFile>("ABC $a*2^$b+1 // " + c.options + "\n" + c.line + "\n");
        String line;
        if (c.condition == "<throws>") {
            try {
                reader->GetNextLine(line, nullptr, nullptr);
                // Reached only when GetNextLine returns normally, which these rows do not allow.
                ADD_FAILURE() << "no throw";
            } catch (const ReaderError& e) {
                EXPECT_STREQ(e.what(), "Unknown condition within modular factoring expression in the ABC file\n");
            }
            // After the throw there is no condition to compare, and the row's "<throws>" is not a
            // text to expect.
            continue;
        }
        ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
        EXPECT_STREQ(ModularConditionText, c.condition.c_str());
    }
}

TEST_F(AbcTest, SkipToLinePositionsOnFileLines) {
    auto reader = OpenProbe<AbcFile>("ABC $a+1\n1\n2\n3\n4\n");
    auto first = DrainWithLines(*reader, 3);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(reader->SkipToLine(2), 0) << "backwards: rewinds";
    EXPECT_EQ(DrainWithLines(*reader, 1), (std::vector<Handed>{{"2+1", 3}}));
    EXPECT_EQ(reader->SkipToLine(4), 0) << "forwards: reads on";
    EXPECT_EQ(DrainWithLines(*reader), (std::vector<Handed>{{"4+1", 5}}));
    EXPECT_EQ(reader->SkipToLine(9), -1);
    EXPECT_TRUE(reader->AtEnd());
    EXPECT_EQ(reader->SkipToLine(1), 0) << "after the end";
    EXPECT_EQ(DrainWithLines(*reader, 1), (std::vector<Handed>{{"1+1", 2}}));
}

// A short line counts, so the resume lands on the line in progress and not the one after it.
TEST_F(AbcTest, ResumeAfterAShortLineGivesTheLineInProgress) {
    ForEachLineEnd("", "ABC $a*2^$b+1\n3 100\n5\n7 100\n9 100\n", [&](const std::string& text) {
        std::string path = Fixture("resume.txt", text);
        // This runs for every form of the text, as the position stored by one pass would otherwise
        // be picked up by the next.
        std::remove("qorv.ini");
        {
            IniStore ini(nullptr, false);
            std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
            ASSERT_NE(reader, nullptr);
            // The third read is the line in progress when the reader goes away; the short line
            // before it has been handed out as an empty text and counted.
            EXPECT_EQ(DrainLines(*reader, 3), (std::vector<std::string>{"3*2^100+1", "", "7*2^100+1"}));
        }
        IniStore ini(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"7*2^100+1", "9*2^100+1"}));
    });
}

// The texts handed out are the numbers the data lines describe.
TEST_F(AbcTest, GeneratedTextsEvaluateToTheDataLinesNumbers) {
    // The fixed seed gives the same numbers on every run, so a failing line can be reproduced.
    std::mt19937 random(7);
    std::string bytes = "ABC $a*$b^$c+$d\n";
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        // The ranges keep a at 1 or more and b at 2 or more, while c and d may be 0, so exponents
        // of zero and a subtraction of zero occur too.
        unsigned a = random() % 100000 + 1, b = random() % 30 + 2, c = random() % 200, d = random() % 9;
        // The last word carries its own minus sign, so the template's "+$d" turns into, say,
        // "+-4". The expected value is built with a plain "-4", and the two must evaluate alike.
        bytes += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " -" +
                 std::to_string(d) + "\n";
        expected.push_back(*EvalExpr(std::to_string(a) + "*" + std::to_string(b) + "^" +
                                     std::to_string(c) + "-" + std::to_string(d)));
    }
    auto reader = OpenProbe<AbcFile>(bytes);
    auto lines = DrainLines(*reader);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        auto value = EvalExpr(lines[i]);
        // The optional may be dereferenced only after this check.
        ASSERT_TRUE(value) << lines[i];
        EXPECT_EQ(*value, expected[i]) << lines[i];
    }
    // Both sides of the comparison above come from EvalExpr, so these fixed results tie the
    // evaluator itself to known numbers.
    EXPECT_EQ(EvalExpr("3*2^100+1"), "3802951800684688204490109616129");
    // 10# is the product of the primes up to 10, which is 210; divided by 7 it gives 30, and
    // taking off 2! = 2 leaves 28.
    EXPECT_EQ(EvalExpr("(10#)/7-2!"), "28");
    EXPECT_EQ(EvalExpr("3*"), std::nullopt);
}

// Outside data: every fixture ends in a clear refusal or in lines, never a crash or a hang.
TEST_F(AbcTest, HostileFilesTable) {
    // The same word serves once as data and once inside the template, so both the header and the
    // data lines are read at this length.
    const std::string longWord(70000, '1');
    struct Case {
        const char* name;
        // The row with a NUL byte passes its length, since a string built from the bare literal
        // would end at the NUL. The 16 bytes stop at the '2', so the file has no final line end
        // and still gives two lines.
        std::string bytes;
        bool opens;
        // This counts the texts handed out, empty ones included: with $a and $z the lines "1 2 3"
        // and "" both lack values and still count as two.
        size_t lines;
    } cases[] = {
        {"line longer than a read", "ABC $a+1\n" + longWord + "\n", true, 2},
        {"header longer than a read", "ABC $a+" + longWord + "\n1\n", true, 2},
        {"NUL and high bytes in a data line", std::string("ABC $a+1\n\0\x01\xff 7\n2\n", 16), true, 2},
        {"bytes 0xDD everywhere", "ABC \xDD\xDD\xDD\xDDx\n1\n", true, 1},
        {"'$' at the end of the condition", "ABC $a+1 // -f{$}\n1\n", true, 1},
        {"'$' alone in the condition", "ABC $a+1 // -f{3,$\n1\n", true, 1},
        {"26 variables, short lines", "ABC $a$z\n1 2 3\n\n", true, 2},
        {"options only", "ABC //\n", false, 0},
        {"a huge limit count", "ABC $a+1 // {number_primes,$a,-2147483648}\n1\n", true, 1},
        {"condition of 255 characters", "ABC $a+1 // -f{" + std::string(300, '$') + "}\n1\n", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto reader = Open(c.bytes, &error);
        // The message prints the error text when a file is refused that should open.
        ASSERT_EQ(reader != nullptr, c.opens) << error;
        if (!reader) continue;
        EXPECT_EQ(DrainLines(*reader).size(), c.lines);
    }
}

}  // namespace
