// The plain reader: its line rules and counters (for LF and CR LF files alike), positioning,
// and the ends of a stream (closed file, read error, directory).
#include "inputfiles/InputFile.h"

#include <string>
#include <vector>

#include "InputFileTestSupport.h"
#include "foundation/Integer.h"
#include "support/Numbered.h"

namespace {

// Exposes the counters and lets a test break the stream under the reader.
class ProbeReader : public InputFile {
public:
    using InputFile::InputFile;
    // Reads the field directly because GetLineNumbers answers -1 for both counters once the end is
    // reached, while the tables also check the counters at that point.
    int Line() const { return lineNumber; }
    int Raw() const { return rawLineNumber; }
    void Close() { CloseFile(); }
    // Swaps in a stream that cannot be read, so the next read fails with an error, not EOF.
    void BreakStream(const std::string& path) {
        // The old stream has to go before the pointer is overwritten, or its handle would be lost.
        // Append mode leaves the fixture's bytes alone and gives a stream open for writing only,
        // so a read on it sets the error flag.
        CloseFile();
        file = std::fopen(path.c_str(), "a");
    }
};

// What one pass over a reader gave, kept together so that a table row can be compared field by
// field.
struct Drained {
    std::vector<std::string> lines;
    int line = 0;  // counters once the last line was returned
    int raw = 0;
};

// Collects the lines and notes both counters after each successful read, so the final values
// belong to the last line returned and leave out blank or comment lines read while looking for
// another.
Drained DrainProbe(ProbeReader& reader) {
    Drained d;
    String line;
    // The bound of 1000 turns a reader that never reports its end into a failed comparison instead
    // of an endless loop.
    while (d.lines.size() < 1000 && reader.GetNextLine(line, nullptr, nullptr) == 0) {
        // Copying by length rather than up to the terminator makes a wrong length show up in the
        // comparison.
        d.lines.emplace_back(line.data, line.length);
        d.line = reader.Line();
        d.raw = reader.Raw();
    }
    if (d.lines.empty()) {
        d.line = reader.Line();
        d.raw = reader.Raw();
    }
    return d;
}

std::string Chars(char c, size_t n) { return std::string(n, c); }

class PlainReaderTest : public ReaderTest {};

TEST_F(PlainReaderTest, LineRulesAndCountersTable) {
    // Both counters start at 1 and so name the line that comes next. Long lines arrive in pieces
    // of at most 4999 characters, line end included, and each piece advances the raw counter: 6000
    // characters plus the line end make 4999 + 1002, two pieces, so raw goes from 1 to 3 while
    // line goes from 1 to 2.
    struct Case {
        const char* name;
        // Rows with a NUL pass an explicit length, since building the string from the literal
        // alone would stop at that NUL.
        std::string bytes;
        std::vector<std::string> lines;
        int line;  // lineNumber after the last line
        int raw;   // rawLineNumber after the last line
    } cases[] = {
        {"comment, comment line, empty line", "x   // c\n// only\n\ny\n", {"x", "y"}, 3, 5},
        {"continuation joins with the blank kept", "a \\\n   b\n", {"a b"}, 2, 3},
        {"comment cut before the backslash test", "a \\ // c\n", {"a \\"}, 2, 2},
        {"last line without line end", "q\nz", {"q", "z"}, 3, 3},
        {"continuation the file ends in", "a\\\n", {"a"}, 2, 2},
        {"blanks, tabs and comments only", "   \n\t\n//x\n", {}, 1, 4},
        {"empty file", "", {}, 1, 1},
        {"tabs trimmed on both sides", "\tx\t \n", {"x"}, 2, 2},
        {"a NUL ends the text, not the raw line", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}, 3, 3},
        {"a line that begins with a NUL is blank", std::string("\0x\ny\n", 5), {"y"}, 2, 3},
        {"6000 characters: blanks around the cut are lost",
         Chars('a', 4997) + "     " + Chars('b', 998) + "\n",
         {Chars('a', 4997) + Chars('b', 998)}, 2, 3},
        {"4998 characters fit one piece", Chars('x', 4998) + "\ny\n", {Chars('x', 4998), "y"}, 3, 3},
        {"comment in the second piece", Chars('a', 5000) + "//cc\n", {Chars('a', 5000)}, 2, 3},
        {"over-long comment line stays comment", "//" + Chars('c', 5998) + "\nz\n", {"z"}, 2, 4},
        {"over-long line whose comment starts in the first piece",
         "k //" + Chars('c', 7000) + "\nz\n", {"k", "z"}, 3, 4},
        // The line end of a full first piece comes alone; the raw line still ends there.
        {"line of exactly 4999 characters", Chars('x', 4999) + "\ny\n", {Chars('x', 4999), "y"}, 3, 4},
        {"over-long line ending in blanks", Chars('x', 4999) + "   \ny\n", {Chars('x', 4999), "y"}, 3, 4},
        {"over-long line whose comment starts in the next piece", Chars('x', 4999) + "// c\ny\n",
         {Chars('x', 4999), "y"}, 3, 4},
        {"over-long line continued", Chars('x', 4999) + "\\\ny\n", {Chars('x', 4999) + "y"}, 2, 4},
        {"over-long blank line inside a continuation", "a\\\n" + Chars(' ', 5000) + "\nb\n", {"ab"}, 2, 5},
        {"over-long comment line inside a continuation", "a\\\n//" + Chars('c', 6000) + "\nb\n", {"ab"}, 2, 5},
    };
    for (const auto& c : cases) {
        // The expected values are the same for both line ends because CR LF counts as one
        // character: 4998 characters plus CR LF are 5000 bytes, yet still fit one piece of 4999.
        ForEachLineEnd(c.name, c.bytes, [&](const std::string& bytes) {
            std::string path = Fixture("plain.txt", bytes);
            ProbeReader reader(path.c_str());
            Drained d = DrainProbe(reader);
            EXPECT_EQ(d.lines, c.lines);
            EXPECT_EQ(d.line, c.line);
            EXPECT_EQ(d.raw, c.raw);
            // DrainProbe has already met the end, so this is a second request past it; it must
            // fail again and leave a fresh String empty.
            String after;
            EXPECT_EQ(reader.GetNextLine(after, nullptr, nullptr), -1) << "end reported again";
            EXPECT_EQ(after.length, 0u);
        });
    }
}

TEST_F(PlainReaderTest, LineNumbersUntilTheStreamEnds) {
    std::string path = Fixture("n.txt", "a\n// c\nb\n");
    ProbeReader reader(path.c_str());
    int line = 0, raw = 0;
    EXPECT_EQ(reader.GetLineNumbers(&line, &raw), 0);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(raw, 1);
    String s;
    ASSERT_EQ(reader.GetNextLine(s, nullptr, nullptr), 0);
    ASSERT_EQ(reader.GetNextLine(s, nullptr, nullptr), 0);
    EXPECT_EQ(reader.GetLineNumbers(&line, &raw), 0);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(raw, 4);
    EXPECT_EQ(reader.GetNextLine(s, nullptr, nullptr), -1);
    EXPECT_EQ(reader.GetLineNumbers(&line, &raw), -1);
    EXPECT_EQ(line, -1);
    EXPECT_EQ(raw, -1);
}

TEST_F(PlainReaderTest, SkipToLineAndRewind) {
    std::string text;
    for (int i = 1; i <= 10; ++i) text += Numbered("L", i) + "\n// between\n";
    std::string path = Fixture("ten.txt", text);
    ProbeReader reader(path.c_str());
    String s;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(reader.GetNextLine(s, nullptr, nullptr), 0);

    EXPECT_EQ(reader.SkipToLine(3), 3);  // backwards: from the start, two lines read
    ASSERT_EQ(reader.GetNextLine(s, nullptr, nullptr), 0);
    EXPECT_STREQ(s.data, "L3");
    // Reading L3 moved the counter to 4, so L4 to L6 are passed over here.
    EXPECT_EQ(reader.SkipToLine(7), 7);  // forwards from where it stands
    ASSERT_EQ(reader.GetNextLine(s, nullptr, nullptr), 0);
    EXPECT_STREQ(s.data, "L7");
    EXPECT_EQ(reader.SkipToLine(8), 8);  // nothing to read
    ASSERT_EQ(reader.GetNextLine(s, nullptr, nullptr), 0);
    EXPECT_STREQ(s.data, "L8");

    EXPECT_EQ(reader.SkipToLine(100), -1);
    EXPECT_EQ(reader.GetNextLine(s, nullptr, nullptr), -1) << "the end stays reported";

    // Rewinding also lifts the end state left by the failed skip; otherwise the drain below would
    // return nothing.
    EXPECT_EQ(reader.Rewind(), 1);
    EXPECT_EQ(reader.Line(), 1);
    EXPECT_EQ(reader.Raw(), 1);
    EXPECT_EQ(DrainLines(reader).size(), 10u);
}

// Closing in the middle of the file, with two lines unread, must look like the end to every call
// tried here. Rewind fails too, as it does not open the file again.
TEST_F(PlainReaderTest, ClosedStreamCountsAsTheEnd) {
    std::string path = Fixture("c.txt", "a\nb\nc\n");
    ProbeReader reader(path.c_str());
    String s;
    ASSERT_EQ(reader.GetNextLine(s, nullptr, nullptr), 0);
    reader.Close();
    int line = 0, raw = 0;
    EXPECT_EQ(reader.GetLineNumbers(&line, &raw), -1);
    EXPECT_EQ(line, -1);
    EXPECT_EQ(raw, -1);
    EXPECT_EQ(reader.GetNextLine(s, nullptr, nullptr), -1);
    EXPECT_EQ(reader.Rewind(), -1);
    EXPECT_EQ(reader.SkipToLine(5), -1);
}

// The failing read comes first, and the calls after it check that the reader stays ended rather
// than trying again.
TEST_F(PlainReaderTest, ReadErrorEndsTheReader) {
    std::string path = Fixture("e.txt", "a\nb\n");
    ProbeReader reader(path.c_str());
    reader.BreakStream(path);
    String s;
    EXPECT_EQ(reader.GetNextLine(s, nullptr, nullptr), -1);
    EXPECT_EQ(reader.GetNextLine(s, nullptr, nullptr), -1);
    EXPECT_EQ(reader.SkipToLine(3), -1);
}

// The directory is a case of its own because on Linux fopen in read mode succeeds on one and the
// failure shows up only when reading, so a check for a null stream would let it through.
TEST_F(PlainReaderTest, ConstructorRefusesWhatIsNotARegularFile) {
    for (const std::string& path : {dir_.File("missing.txt"), dir_.Path().string()}) {
        SCOPED_TRACE(path);
        try {
            InputFile reader(path.c_str());
            ADD_FAILURE() << "opened";
        } catch (const ReaderError& e) {
            EXPECT_STREQ(e.what(), "Can't find input file");
        }
    }
}

TEST_F(PlainReaderTest, BaseAnswersOfTheInterface) {
    std::string path = Fixture("b.txt", "7\n");
    InputFile reader(path.c_str());
    // The flags start at 1 so that a reset to 0 can be told from a flag left untouched; 42
    // likewise shows that the "7" in the file was not stored as a number.
    char valueSet = 1;
    Integer value(42);
    String s;
    ASSERT_EQ(reader.GetNextLine(s, &value, &valueSet), 0);
    EXPECT_EQ(valueSet, 0) << "the plain reader never yields a number";
    EXPECT_EQ(value.ModWord(1000), 42u);
    char hasReport = 1;
    String report("keep");
    reader.ProcessResult(1, &hasReport, &report);
    EXPECT_EQ(hasReport, 0);
    uint64_t k = 5, n = 6;
    int base = 7;
    EXPECT_EQ(reader.GetParams(&k, &n, &base), 2);
    EXPECT_TRUE(reader.GetTypeName() == "SIMPLE_FILE");
    EXPECT_TRUE(reader.LineWanted());
}

// The result is true when there was nothing left to read, and false as long as a line or part of
// one was delivered.
TEST(ReadTextLine, CrLfCountsAsOneCharacterAndLoneCrStays) {
    ScopedWorkDir dir;
    WriteFileBytes(dir.File("r.txt"), "  ab\r\ncd\ref\r\n\r");
    FILE* f = std::fopen(dir.File("r.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8];
    // A size of 6 leaves room for 5 characters and the terminator. The leading blanks count
    // towards that limit although they are dropped from the result, and CR LF takes one place, not
    // two.
    EXPECT_FALSE(InputFile::ReadTextLine(f, buf, 6));  // "  ab\n" is 5 characters: fits
    EXPECT_STREQ(buf, "ab\n");
    EXPECT_FALSE(InputFile::ReadTextLine(f, buf, 8));
    EXPECT_STREQ(buf, "cd\ref\n");
    // The last byte is a CR with no LF after it, so it is kept as text. This call meets the end of
    // the file but still returns false because it has a character to deliver; the next one finds
    // nothing and returns true.
    EXPECT_FALSE(InputFile::ReadTextLine(f, buf, 8));
    EXPECT_STREQ(buf, "\r");
    EXPECT_TRUE(InputFile::ReadTextLine(f, buf, 8));
    EXPECT_STREQ(buf, "");
    std::fclose(f);
    EXPECT_TRUE(InputFile::ReadTextLine(nullptr, buf, 8));
}

}  // namespace
