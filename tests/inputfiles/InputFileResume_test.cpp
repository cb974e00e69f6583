// Resume through qorv.ini: finding the line in progress again, the warnings when it cannot be
// found, what a reader leaves in the store, and that only the current file's reader writes it.
#include <memory>
#include <mutex>
#include <string>

#include "InputFileTestSupport.h"
#include "foundation/IniStore.h"
#include "inputfiles/OpenInputFile.h"
#include "support/Numbered.h"

namespace {

// Changes ASCII letters only, so a path with digits, dots and slashes keeps its length and differs
// in letter case alone.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The value of key in qorv.ini, "<none>" when it has no such line.
std::string IniValue(const std::string& ini, const std::string& key) {
    // The leading line feed ties the match to the start of a line, so a longer key that merely
    // ends in this one is not taken. A key on the very first line would not be found, but there
    // the section header stands.
    size_t at = ini.find("\n" + key + "=");
    if (at == std::string::npos) return "<none>";
    // Steps over the line feed, the key and the equals sign: for CurLineNum that is 10 + 2 = 12
    // characters. If no further line feed follows, substr clamps the huge count and returns the
    // rest of the text.
    at += key.size() + 2;
    return ini.substr(at, ini.find('\n', at) - at);
}

class ResumeTest : public ReaderTest {
protected:
    void SetUp() override {
        std::string text;
        for (int i = 1; i <= 20; ++i) text += Numbered("L", i) + "\n";
        list_ = Fixture("list.txt", text);
    }
    // The registered line pointer is static and outlives the test, so it is cleared here to keep a
    // later test from meeting a pointer into a reader that is gone.
    void TearDown() override { IniStore::SetCurLinePtr(nullptr); }

    // qorv.ini with a resume record; expr null means an empty line and checksum 0.
    void Record(const std::string& name, bool processing, int lineNum, const char* expr) {
        std::string line = expr ? expr : "";
        // The checksum comes from the store's own function, so text and checksum agree, and a
        // search that fails does so because of the file's contents.
        int32_t sum = IniStore::StoredLineChecksum(String(line.c_str()));
        WriteFileBytes("qorv.ini", "[Qorv]\nMODE=PRP\nCurFileName=" + name +
                                       "\nCurFileProcessing=" + (processing ? "true" : "false") +
                                       "\nCurLineNum=" + std::to_string(lineNum) +
                                       "\nCurLineExpr=" + line +
                                       "\nCurLineChecksum=" + std::to_string(sum) + "\n");
    }

    // Folds any nonzero return into "<end>", so one string comparison checks both the status and
    // the text.
    std::string NextLine(InputFile& reader) {
        String s;
        if (reader.GetNextLine(s, nullptr, nullptr) != 0) return "<end>";
        return s.data;
    }

    std::string list_;
};

// The stored number is one past the line in progress: once L9 is returned the counter stands at
// 10. The line found is handed out again rather than skipped, hence L9 and not L10 as the next
// line. Without a match the search stops after L11, where the counter is 12, the number the
// warning names.
TEST_F(ResumeTest, FindsTheLineInProgressAgain) {
    struct Case {
        const char* name;
        bool processing;
        const char* expr;
        std::string next;
        std::vector<std::string> infos;
    } cases[] = {
        {"match at the fourth read", true, "L9", "L9",
         {"Resuming input file " + list_ + " at line 10\n\n"}},
        {"no stored line: the line before CurLineNum", true, nullptr, "L9",
         {"Resuming input file " + list_ + " at line 10\n\n"}},
        {"no match: four texts and the start", true, "gone", "L1",
         {"Resuming input file " + list_ + " at line 10\n\n",
          "\n***WARNING! file " + list_ + " line 12 does not match what is expected.\n",
          "Expecting:      gone\n", "File contained: L11\n",
          "Starting over at the beginning of the file\n\n"}},
        {"already finished", false, "L9", "L1",
         {"\n***WARNING! file " + list_ + " may have already been fully processed.\n\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        Record(Upper(list_), c.processing, 10, c.expr);  // the name in other letter case
        // Declared before the reader, so it is destroyed after it; the reader was given its
        // address and must not outlive it. Each round needs a new store because Record has just
        // rewritten qorv.ini.
        IniStore ini(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(list_.c_str(), &ini, nullptr));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(sink_.Infos(), c.infos);
        EXPECT_EQ(NextLine(*reader), c.next);
    }
}

// L9 also occurs in list.txt, so a resume that went by the line text and ignored the file name
// would start there instead of at L1.
TEST_F(ResumeTest, OtherFileStartsAtItsBeginningSilently) {
    Record(dir_.File("other.txt"), true, 10, "L9");
    IniStore ini(nullptr, false);
    std::unique_ptr<InputFile> reader(OpenInputFile(list_.c_str(), &ini, nullptr));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(sink_.Count(), 0u);
    EXPECT_EQ(NextLine(*reader), "L1");
}

TEST_F(ResumeTest, ReaderLeavesItsPositionInTheStore) {
    // Name, number and text all differ from what is expected later, so values left over from this
    // record cannot pass for the reader's own.
    Record(dir_.File("other.txt"), true, 3, "x");
    {
        // The block ends the reader first and the store second, and only then is qorv.ini read
        // back. There is no explicit Flush, so this covers what an ordinary shutdown leaves on
        // disk.
        IniStore ini(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(list_.c_str(), &ini, nullptr));
        ASSERT_NE(reader, nullptr);
        for (int i = 1; i <= 5; ++i) ASSERT_EQ(NextLine(*reader), "L" + std::to_string(i));
    }
    std::string ini = ReadFileBytes("qorv.ini");
    EXPECT_EQ(IniValue(ini, "CurFileName"), list_);
    EXPECT_EQ(IniValue(ini, "CurFileProcessing"), "true");
    EXPECT_EQ(IniValue(ini, "CurLineNum"), "6");
    EXPECT_EQ(IniValue(ini, "CurLineExpr"), "L5");

    // The next run finds L5 again, and reading to the end clears the record.
    {
        IniStore ini2(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(list_.c_str(), &ini2, nullptr));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(DrainLines(*reader).front(), "L5");
    }
    ini = ReadFileBytes("qorv.ini");
    EXPECT_EQ(IniValue(ini, "CurFileProcessing"), "false");
    EXPECT_EQ(IniValue(ini, "CurLineExpr"), "");
    EXPECT_EQ(IniValue(ini, "CurLineChecksum"), "0");
}

// Readers that never became the current file: one whose header fails, and a network source.
class HeaderFails : public InputFile {
public:
    using InputFile::InputFile;
    // Construction succeeds; the error comes out of AttachIni, which runs this override and lets
    // the exception through to its caller.
    void ParseHeader() override { throw ReaderError("Bad header"); }
};

class NetworkLike : public InputFile {
public:
    using InputFile::InputFile;
    String GetTypeName() override { return String("NETWORK_FILE"); }
    // Sets curLine without touching the file, so a store wrongly pointed at this reader would
    // write "batch line" into the record.
    int GetNextLine(String& out, Integer*, char*) override {
        curLine = "batch line";
        out = curLine;
        return 0;
    }
};

TEST_F(ResumeTest, OnlyTheCurrentFilesReaderWritesTheRecord) {
    Record(dir_.File("a.txt"), true, 10, "L9");
    std::string before = ReadFileBytes("qorv.ini");
    std::string other = Fixture("other.txt", "ABC x\n");
    {
        IniStore ini(nullptr, false);
        {
            HeaderFails bad(other.c_str());
            EXPECT_THROW(bad.AttachIni(&ini), ReaderError);
        }
        {
            NetworkLike net(other.c_str());
            net.AttachIni(&ini);
            String s;
            net.GetNextLine(s, nullptr, nullptr);
        }
        // Writes the store out while it is still alive and both readers are gone, so a change
        // either of them made to the record would show up in the comparison.
        ini.Flush();
        std::string after = ReadFileBytes("qorv.ini");
        for (const char* key : {"CurFileName", "CurLineNum", "CurLineExpr", "CurLineChecksum"})
            EXPECT_EQ(IniValue(after, key), IniValue(before, key)) << key;
    }
}

class Probe : public InputFile {
public:
    using InputFile::InputFile;
    // Gives the address of the reader's current line, which is what the store registers, so a test
    // can tell which reader holds the registration.
    String* Line() { return &curLine; }
};

TEST_F(ResumeTest, ReaderTakenOverByANewerOneLeavesItsRecordAlone) {
    std::string second = Fixture("second.txt", "S1\nS2\n");
    IniStore ini(nullptr, false);
    // Held by pointer so that it can be destroyed while the newer reader is still in use.
    auto first = std::make_unique<Probe>(list_.c_str());
    first->AttachIni(&ini);
    EXPECT_EQ(NextLine(*first), "L1");
    Probe newer(second.c_str());
    newer.AttachIni(&ini);
    EXPECT_EQ(NextLine(newer), "S1");
    // The older reader's destructor must neither clear the registration nor put its own L1 back
    // into the record, since both now belong to the newer reader.
    first.reset();
    {
        // The registered pointer is shared static state, so it is read under the store's lock.
        std::lock_guard<platform::RecursiveLock> guard(IniStore::lock());
        EXPECT_EQ(IniStore::curLinePtr, newer.Line()) << "the newer reader stays registered";
    }
    ini.Flush();
    std::string after = ReadFileBytes("qorv.ini");
    EXPECT_EQ(IniValue(after, "CurFileName"), second);
    EXPECT_EQ(IniValue(after, "CurLineExpr"), "S1");
}

}  // namespace
