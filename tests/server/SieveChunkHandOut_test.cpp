// Hand-out of ABC and ABCD chunks through the readers the clients use: what current.wip
// records, empty expansions left out, and hostile files that must leave the server thread
// running with a reply sent.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HandOutFixture.h"
#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"

namespace {

// Sieve files: the first line of each is its header.
class SieveChunkTest : public HandOutTest {
protected:
    void Serve(const std::string& text) { HandOutTest::Serve(text, true); }
};

TEST_F(SieveChunkTest, CurrentWipHoldsTheExpressionsOfTheChunk) {
    struct Case {
        const char* name;
        std::string file;
        unsigned ask;
        std::string wip;
    } cases[] = {
        {"ABC: the first template of every line", "ABC $a*2^$b+1|$a*2^$b-1\n3 100\n5 100\n",
         2, "3*2^100+1\r\n5*2^100+1\r\n"},
        {"ABC: a short line gives no item", "ABC $a*2^$b+1\n3 100\n5\n7 100\n", 3,
         "3*2^100+1\r\n7*2^100+1\r\n"},
        {"ABC with CR LF lines", "ABC $a*2^$b+1\r\n3 100\r\n5 100\r\n", 2, "3*2^100+1\r\n5*2^100+1\r\n"},
        {"ABCD: the running sums", "ABCD $a*2^1000+1 [100]\n2\n4\n6\n", 3,
         "100*2^1000+1\r\n102*2^1000+1\r\n106*2^1000+1\r\n"},
        {"ABCD: fewer bracket values than variables give no items", "ABCD $a*2^$b+1 [100]\n2\n", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.file);
        Ask(c.ask);
        EXPECT_EQ(ReadText(Dir("current.wip")), c.wip);
    }
}

// Served in chunks of any size, an ABCD file gives exactly the candidates of reading it whole:
// the carried start value and the header switches agree with the reader, also where the reader
// refuses a signature line.
TEST_F(SieveChunkTest, AbcdChunksTogetherAreTheWholeFile) {
    std::string bracket27 = "[";
    for (int i = 0; i < 27; ++i) bracket27 += i ? " 1" : "1";
    bracket27 += "]";
    const std::string files[] = {
        "ABCD $a*2^1000+1 [100]\n2\n4\n\n6\nx\n8\n",
        "ABCD $a*$b^2+1 [10 5]\n1 1\n1\n2 3\nABCD $a*2^$b-1 [7 9]\n1 1\n0 0\n",
        "ABCD $a*2^999+1 [5]\n1\nABCD [5]\n2\nABCD $a " + bracket27 + "\n3\nABCD $a*2^9+1 7\n4\n",
        "ABCD $a*2^999+1 [5]\nABCD $1 [9]\n1\nABCD $a*2^99+1 [x]\n2\n",
        "ABCD $a+0 [-5]\n1\n18446744073709551615\n",
        // Signatures the reader takes although no blank follows "ABCD": the next chunk's
        // header must still be one the reader factory knows as ABCD.
        "ABCD $a*2^999+1 [5]\n1\nABCDx$a*2^9+1 [7]\n2\n3\n  ABCD[3 4]$a*2^$b+1\n1 1\n2 2\n",
        // A signature with leading blanks inside a chunk, then the carry of its bracket.
        "ABCD $a+0 [1]\n1\n   ABCD $a*2^$b+1 [3 4]\n1 1\n2 2\n3 3\n4 4\n",
    };
    for (const std::string& text : files) {
        WriteText("whole.txt", text);
        std::vector<std::string> whole;
        {
            std::unique_ptr<InputFile> reader(OpenUntrustedInputFile("whole.txt", nullptr, nullptr));
            ASSERT_NE(reader, nullptr) << text;
            String line;
            while (whole.size() < 1000 && reader->GetNextLine(line, nullptr, nullptr) == 0)
                whole.emplace_back(line.data, line.length);
        }
        for (unsigned size : {1u, 2u, 3u}) {
            SCOPED_TRACE(text + " in chunks of " + std::to_string(size));
            Serve(text);
            std::string served;
            for (int i = 0; i < 100 && file; ++i) {
                Ask(size);
                if (Exists(Dir("current.wip"))) served += ReadText(Dir("current.wip"));
                std::remove(Dir("current.wip").c_str());
            }
            std::string expected;
            for (const std::string& e : whole) expected += e + "\r\n";
            EXPECT_EQ(served, expected);
        }
    }
}

// Consecutive repeats folded: a NewPGen line without a blank repeats the candidate before it.
std::vector<std::string> Distinct(const std::string& recorded) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < recorded.size()) {
        size_t end = recorded.find("\r\n", pos);
        if (end == std::string::npos) end = recorded.size();
        std::string item = recorded.substr(pos, end - pos);
        if (out.empty() || out.back() != item) out.push_back(item);
        pos = end + 2;
    }
    return out;
}

// A NewPGen chunk whose first data line holds no blank would be refused by every reader, so its
// candidates would never be tested: served in chunks of any size, the file still gives every
// candidate of reading it whole, and the file completes with its counters adding up: lines
// passed over count as skipped, blank lines are no items at all.
TEST_F(SieveChunkTest, NewPGenChunksNeverStartWithALineTheReaderRefuses) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> candidates;  // of the whole file, repeats folded
        unsigned counted;                     // lines that are not blank: the file's items
    } cases[] = {
        {"empty and blank-less lines", "1000000000:T:0:2:3\n3 1000\n\n5 1000\n7\n  \n9 1000\n11 1000\n\n",
         {"3*2^1000+1", "5*2^1000+1", "9*2^1000+1", "11*2^1000+1"}, 5},
        {"the same with CR LF", "1000000000:T:0:2:3\r\n3 1000\r\n\r\n5 1000\r\n7\r\n  \r\n9 1000\r\n11 1000\r\n\r\n",
         {"3*2^1000+1", "5*2^1000+1", "9*2^1000+1", "11*2^1000+1"}, 5},
        // Lines with a blank whose numbers do not convert repeat the line before too; as a
        // chunk's first line the reader would take them as k = n = 0.
        {"lines the data scan refuses", "1000000000:T:0:2:3\n3 1000\nx y\n\t\n-3 5\n5 1000\n \t \n7\n9 1000\n13\n",
         {"3*2^1000+1", "5*2^1000+1", "9*2^1000+1"}, 7},
    };
    for (const Case& c : cases) {
        WriteText("whole.txt", c.file);
        std::string whole;
        {
            std::unique_ptr<InputFile> reader(OpenUntrustedInputFile("whole.txt", nullptr, nullptr));
            ASSERT_NE(reader, nullptr) << c.name;
            String line;
            while (reader->GetNextLine(line, nullptr, nullptr) == 0)
                whole += std::string(line.data, line.length) + "\r\n";
        }
        ASSERT_EQ(Distinct(whole), c.candidates) << c.name;

        for (unsigned size : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(size));
            Serve(c.file);
            std::string served;
            unsigned items = 0, skipped = 0;
            for (int i = 0; i < 100 && file; ++i) {
                unsigned n = size, passed = 0;
                bool eof = false;
                clients.HandOutWork(&n, reply.Sender(), file, &eof, false, true, headerLine, "sieve.txt", &passed);
                items += n;
                skipped += passed;
                if (Exists(Dir("current.wip"))) served += ReadText(Dir("current.wip"));
                std::remove(Dir("current.wip").c_str());
            }
            EXPECT_EQ(file, nullptr) << "the file was read to its end";
            EXPECT_EQ(Distinct(served), c.candidates);
            EXPECT_EQ(items + skipped, c.counted);
        }
    }
}

// A plain list's blank lines are consumed by the hand-out and are no items: no client's reader
// would ever report them.
TEST_F(SieveChunkTest, BlankLinesOfAPlainListAreNoItems) {
    WriteText("list.txt", "\n  \na\n\t\nb\r\n\r\n\nc\n \n");
    for (unsigned size : {1u, 2u, 3u}) {
        SCOPED_TRACE("chunks of " + std::to_string(size));
        file = std::fopen("list.txt", "r");
        ASSERT_NE(file, nullptr);
        std::string served;
        unsigned items = 0;
        for (int i = 0; i < 100 && file; ++i) {
            unsigned n = size;
            bool eof = false;
            clients.HandOutWork(&n, reply.Sender(), file, &eof, false, false, headerLine, "list.txt", nullptr);
            items += n;
            if (Exists(Dir("current.wip"))) served += ReadText(Dir("current.wip"));
            std::remove(Dir("current.wip").c_str());
        }
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(served, "a\nb\nc\n");
        EXPECT_EQ(items, 3u);
    }
}

// Outside data on the server thread: every chunk is answered, nothing crashes or hangs, and a
// reader that stops keeps what it produced.
TEST_F(SieveChunkTest, HostileFilesLeaveTheServerServing) {
    std::string manyValues = "[";
    for (int i = 0; i < 40; ++i) manyValues += i ? " 1" : "1";
    manyValues += "]";
    struct Case {
        const char* name;
        std::string file;
        const char* event;  // part of a logged event, or null
    } cases[] = {
        {"unknown condition tag", "ABC $a+1 // -f{3,1}{z,1}\n1\n2\n", "Unknown condition"},
        {"bad signatures inside ABCD data", "ABCD $a*2^999+1 [5]\n1\nABCD [5]\nABCD $a [x]\n2\n", nullptr},
        {"too many bracket values inside the data", "ABCD $a+1 [5]\n1\nABCD $a+1 " + manyValues + "\n1\n",
         nullptr},
        {"too many increments", "ABCD $a+$b [5 5]\n1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n",
         nullptr},
        {"overflowing values", "ABCD $a+1 [99999999999999999999999]\n99999999999999999999999\n", nullptr},
        {"condition on an unused variable", "ABC $a+1 // -f{$c,7}\n1\n", nullptr},
        {"header the reader refuses", "ABC x\n1\n", nullptr},
        {"a data line longer than a reply", "ABC $a+1\n" + std::string(300000, '7') + "\n1\n", nullptr},
        {"NUL bytes", std::string("ABC $a+1\n\0\0\n1\n", 15), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.events.clear();
        const size_t frames = reply.frames.size();
        Serve(c.file);
        Ask(10);
        EXPECT_EQ(reply.frames.size(), frames + 1) << "one reply";
        if (c.event) {
            EXPECT_TRUE(host.HasEvent(c.event));
        }
        std::string wip = ReadText(Dir("current.wip"));
        EXPECT_EQ(wip.find("\r\n\r\n"), std::string::npos) << "no empty item";
    }
}

}  // namespace
