// The reader factory: the first-line classifier, its error texts and the restricted form for
// files that come from outside.
#include "inputfiles/OpenInputFile.h"

#include <memory>
#include <string>

#include "InputFileTestSupport.h"
#include "PrzTestSupport.h"
#include "inputfiles/script/ScriptFile.h"
#include "support/TestSymbolTable.h"

namespace {

// Adds nothing to ReaderTest. The tests that write input files or look at sink_ use this fixture,
// while the tag test needs neither and is a plain TEST.
class FactoryTest : public ReaderTest {};

// Gives 24 bytes: the magic at 0 to 2, three filler bytes at 3 to 5, the flags at 6, nine zeros up
// to 15, then the payload. This serves classification only; the test that also reads an expression
// builds its PrZ files with PrzHeaderBytes.
std::string PrzFile(unsigned char flags) {
    std::string bytes = "PrZ";
    bytes += std::string("\x01\x02\x03", 3);
    bytes += static_cast<char>(flags);  // byte 6
    // The count constructor is needed because a literal of zero bytes, appended as a C string,
    // would add nothing.
    bytes += std::string(9, '\0');
    bytes += "payload\n";
    return bytes;
}

TEST_F(FactoryTest, FirstLineChoosesTheReaderTable) {
    // Near misses sit beside the real headers: four colon fields instead of five, lower-case abc,
    // and ABCD with no blank after it all fall back to Simple. 0xF7 sets each flag bit except 8,
    // so that bit alone must decide between the two PrZ kinds. The 4-byte PrZ file ends before
    // byte 6 and must still classify, as PrzAbcd.
    struct Case {
        const char* name;
        // A std::string keeps its length, so the PrZ rows survive their zero bytes; a const char*
        // would end at the first one.
        std::string bytes;
        InputKind kind;
    } cases[] = {
        {"NewPGen header", "100:P:1:2:257\n5 7\n", InputKind::NewPGen},
        {"four NewPGen fields", "100:P:1:2\n", InputKind::Simple},
        {"CPAP", "QK CPAP-3 x\n", InputKind::Cpap},
        {"ABC", "ABC $a*2^$b+1\n", InputKind::Abc},
        {"ABC after leading blanks", " \t ABC $a*2^$b+1\n", InputKind::Abc},
        {"ABCD is not ABC", "ABCD x\n", InputKind::Abcd},
        {"ABC2", "ABC2 x\n", InputKind::Abc2},
        {"abc in lower case", "abc x\n", InputKind::Simple},
        {"ABCD without its blank", "ABCD\n", InputKind::Simple},
        {"ABC with CR LF", "ABC $a\r\n", InputKind::Abc},
        {"PrZ flag 8 set", PrzFile(0x08), InputKind::PrzNewPGen},
        {"PrZ flag 8 clear", PrzFile(0xF7), InputKind::PrzAbcd},
        {"PrZ file of 4 bytes", "PrZ\n", InputKind::PrzAbcd},
        {"NETWORK2", "NETWORK2\n", InputKind::Network2},
        {"NETWORK", "NETWORK\n", InputKind::Network},
        {"SCRIPT", "SCRIPT\n", InputKind::Script},
        {"composite result", "7 is composite: [1A2B]\n", InputKind::Check},
        {"PRP result", "7 is 3-PRP! (0.01s)\n", InputKind::Check},
        {"probable prime result", "7 is a probable prime.\n", InputKind::Check},
        {"not prime result", "9 is not prime.\n", InputKind::Check},
        {"PRP! without \" is \"", "7 3-PRP! x\n", InputKind::Simple},
        {"expression", "3*2^5+1\n", InputKind::Simple},
        {"empty file", "", InputKind::Simple},
        {"first line of 70000 characters", std::string(70000, 'x') + "\n", InputKind::Simple},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Fixture("first.txt", c.bytes);
        // Starts as Simple, so a row expecting another kind passes only if the call really writes
        // the result.
        InputKind kind = InputKind::Simple;
        ASSERT_TRUE(ClassifyInputFile(path.c_str(), &kind));
        EXPECT_EQ(kind, c.kind);
    }
}

// Twelve kinds share eleven tags: Network and Network2 both give NETWORK_FILE, so a tag cannot
// always be turned back into its kind.
TEST(InputKindTag, TagsOfTheReaderClasses) {
    struct Case {
        InputKind kind;
        const char* tag;
    } cases[] = {
        {InputKind::NewPGen, "NEWPGEN_FILE"}, {InputKind::Cpap, "CPAP_FILE"},
        {InputKind::Abc, "ABC_FILE"},         {InputKind::Abcd, "ABCD_FILE"},
        {InputKind::Abc2, "ABC2_FILE"},       {InputKind::PrzNewPGen, "PrZ_NPG_FILE"},
        {InputKind::PrzAbcd, "PrZ_FILE"},     {InputKind::Network2, "NETWORK_FILE"},
        {InputKind::Network, "NETWORK_FILE"}, {InputKind::Script, "SCRIPT_FILE"},
        {InputKind::Check, "CHECK_FILE"},     {InputKind::Simple, "SIMPLE_FILE"},
    };
    for (const auto& c : cases) EXPECT_STREQ(InputKindTag(c.kind), c.tag);
}

TEST_F(FactoryTest, OpensAPlainListWithAnEmptyErrorText) {
    std::string path = Fixture("list.txt", "3*2^5+1\n// c\n5*2^7+1\n");
    // Starts null so that the check below proves the factory sets the pointer on success too, to
    // an empty text and not to null. The tests read this text but never free it, whereas the
    // returned reader belongs to the caller.
    char* error = nullptr;
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, &error));
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "");
    EXPECT_TRUE(reader->GetTypeName() == "SIMPLE_FILE");
    // The comment line between the two expressions must not come out as an entry.
    EXPECT_EQ(DrainLines(*reader), (std::vector<std::string>{"3*2^5+1", "5*2^7+1"}));
    EXPECT_EQ(sink_.Count(), 0u) << "the plain reader prints nothing";
}

TEST_F(FactoryTest, ErrorTexts) {
    // A single name of 400 characters is beyond what common file systems accept, so the open fails
    // and the error text has to be cut. The prefix "Error opening file " takes 19 of the 259
    // characters, which leaves room for the first 240 of the path.
    const std::string longPath = dir_.File(std::string(400, 'p'));
    struct Case {
        const char* name;
        std::string path;
        std::string text;
    } cases[] = {
        {"missing file", dir_.File("missing.txt"), "Error opening file " + dir_.File("missing.txt")},
        {"directory", dir_.Path().string(), "Error opening file " + dir_.Path().string()},
        {"path longer than the text", longPath, ("Error opening file " + longPath).substr(0, 259)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both factories have the same signature, so one loop can hold them to identical error
        // texts.
        for (auto open : {&OpenInputFile, &OpenUntrustedInputFile}) {
            char* error = nullptr;
            EXPECT_EQ(open(c.path.c_str(), nullptr, &error), nullptr);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error), c.text);
        }
    }
    // A later success empties the text again.
    std::string path = Fixture("ok.txt", "1\n");
    char* error = nullptr;
    // Runs after the failures above, so an empty text here shows that no earlier message is left
    // over.
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, &error));
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(OpenInputFile(nullptr, nullptr, nullptr), nullptr) << "no path, no text pointer";
}

// The factory builds script readers only through the maker the interpreter installs: without
// one a script is refused, not read as lines; with it the script reader opens.
TEST_F(FactoryTest, ScriptsOpenThroughTheInstalledMaker) {
    const std::string path = Fixture("s.scr", "SCRIPT\nEND\n");
    // Passing null removes the maker, and the call returns the one that was set before. It is kept
    // because the setting outlives this test and has to be put back at the end.
    const ScriptReaderMaker installed = SetScriptReaderMaker(nullptr);
    char* error = nullptr;
    EXPECT_EQ(OpenInputFile(path.c_str(), nullptr, &error), nullptr);
    EXPECT_EQ(std::string(error), "Error No script interpreter opening file " + path);

    InstallScriptReader();
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, &error));
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_TRUE(reader->GetTypeName() == "SCRIPT_FILE");
    // Destroys the script reader while the maker that built it is still in place.
    reader.reset();
    SetScriptReaderMaker(installed);
}

// Work files and fetched batches are outside data: whatever their first line says, they are
// handed out as their lines, never run or connected.
TEST_F(FactoryTest, RestrictedFactoryReadsScriptsAndSourcesAsLines) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"script", "SCRIPT\nSHELL rm -rf x\nEND\n", {"SCRIPT", "SHELL rm -rf x", "END"}},
        {"NETWORK2 control file", "NETWORK2\nhost=127.0.0.1\n", {"NETWORK2", "host=127.0.0.1"}},
        {"NETWORK control file", "NETWORK\n127.0.0.1:1\n", {"NETWORK", "127.0.0.1:1"}},
        {"result file", "7 is a probable prime.\n", {"7 is a probable prime."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Fixture("work.txt", c.bytes);
        char* error = nullptr;
        std::unique_ptr<InputFile> reader(OpenUntrustedInputFile(path.c_str(), nullptr, &error));
        ASSERT_NE(reader, nullptr);
        EXPECT_STREQ(error, "");
        EXPECT_TRUE(reader->GetTypeName() == "SIMPLE_FILE");
        // The first line is expected among the results, so looking at it to choose a reader must
        // not use it up.
        EXPECT_EQ(DrainLines(*reader), c.lines);
    }
}

// Every sieve and result format opens as its own reader and yields its first expression; the
// restricted factory opens the sieve formats the same way and a result file as plain lines.
TEST_F(FactoryTest, EachFormatOpensItsReader) {
    // No later line names the store; it only has to exist while the readers work. Declared outside
    // the loops, it outlives each of them.
    TestSymbolTable store;  // the CPAP header needs an evaluating store
    struct Case {
        const char* name;
        std::string bytes;
        const char* tag;
        const char* first;
        const char* untrustedTag;
    } cases[] = {
        {"NewPGen", "1000000:T:0:2:3\n3 1000\n", "NEWPGEN_FILE", "3*2^1000+1", "NEWPGEN_FILE"},
        {"ABC", "ABC $a*2^$b+1\n3 100\n", "ABC_FILE", "3*2^100+1", "ABC_FILE"},
        {"ABCD", "ABCD $a*2^7+1 [100]\n2\n", "ABCD_FILE", "100*2^7+1", "ABCD_FILE"},
        {"ABC2", "ABC2 $a*2^7+1\na: from 5 to 6\n", "ABC2_FILE", "5*2^7+1", "ABC2_FILE"},
        {"PrZ ABCD", PrzHeaderBytes(0x21, 0, 2) + PrzAbcdSub(100, "ABCD $a*2^7+1 [100]") + "\x32",
         "PrZ_FILE", "100*2^7+1", "PrZ_FILE"},
        {"PrZ NewPGen", PrzHeaderBytes(0x01, 0x08, 2) + PrzNewPGenSub(3, 1000, 9, "1000000:T:0:2:3") + "\x01",
         "PrZ_NPG_FILE", "3*2^1000+1", "PrZ_NPG_FILE"},
        {"CPAP", "QK CPAP-3 10^99\n100 6\n", "CPAP_FILE", "10^99+100+6", "CPAP_FILE"},
        {"result file", "7 is a probable prime.\n", "CHECK_FILE", "7", "SIMPLE_FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Fixture("input.txt", c.bytes);
        for (bool untrusted : {false, true}) {
            char* error = nullptr;
            // The conditional picks a function pointer and then calls it, so both factories run on
            // the same file with the same arguments.
            std::unique_ptr<InputFile> reader((untrusted ? OpenUntrustedInputFile : OpenInputFile)(path.c_str(),
                                                                                                nullptr, &error));
            ASSERT_NE(reader, nullptr) << error;
            EXPECT_STREQ(error, "");
            EXPECT_TRUE(reader->GetTypeName() == (untrusted ? c.untrustedTag : c.tag));
            String line;
            ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
            // Under the restricted factory the result file yields its whole sentence instead of 7,
            // so the comparison is skipped for that pair. The tag is wrapped in std::string to
            // compare text, not addresses.
            if (!untrusted || std::string(c.tag) != "CHECK_FILE") {
                EXPECT_STREQ(line.data, c.first);
            }
        }
    }
}

}  // namespace
