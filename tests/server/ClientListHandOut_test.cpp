// Work hand-out: plain chunks and their limits, the reply frame, given-back items first,
// sieve chunks under their header with the ABCD start value carried on, and a reply that
// cannot be sent.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "HandOutFixture.h"
#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"

namespace {

TEST_F(HandOutTest, PlainListGivesRawLinesAndSeesTheEndWithTheLastOne) {
    struct Case {
        std::string file;
        unsigned ask;
        unsigned items;
        std::string text;
        std::string wip;
        bool eof;
    };
    const Case cases[] = {
        {"l1\nl2\nl3\n", 5, 3, "l1\nl2\nl3\n", "l1\nl2\nl3\n", true},
        {"l1\nl2\nl3\n", 3, 3, "l1\nl2\nl3\n", "l1\nl2\nl3\n", true},  // the end is seen at once
        {"l1\nl2\nl3\n", 2, 2, "l1\nl2\n", "l1\nl2\n", false},
        {"a\n\nb\n", 2, 2, "a\nb\n", "a\nb\n", true},                   // a blank line is no item
        {"a\n \t\n\nb\nc\n", 2, 2, "a\nb\n", "a\nb\n", false},
        {"x\r\ny\r\n", 9, 2, "x\ny\n", "x\ny\n", true},                  // read as text mode does
        {"y\nz", 9, 2, "y\nz", "y\nz\n", true},                        // every recorded item ended
        // A NUL ends a line's text, not its raw line; a line that begins with one is blank.
        {std::string("11\0 22\n33\n", 10), 5, 2, "11\n33\n", "11\n33\n", true},
        {std::string("\0x\nab\n", 6), 5, 1, "ab\n", "ab\n", true},
    };
    for (const Case& c : cases) {
        Serve(c.file);
        EXPECT_EQ(Ask(c.ask), c.items) << c.file;
        EXPECT_EQ(LastText(), c.text) << c.file;
        EXPECT_EQ(ReadText(Dir("current.wip")), c.wip) << c.file;
        EXPECT_EQ(eof, c.eof) << c.file;
        EXPECT_EQ(file == nullptr, c.eof) << "closed exactly at its end: " << c.file;
    }
    EXPECT_EQ(ReadText(Dir("current.FName")), "list.txt\n");
    EXPECT_STREQ(clients.CurrentFileName(), "list.txt");
}

TEST_F(HandOutTest, ReplyFrameBytes) {
    Serve("l1\nl2\nl3\n");
    Ask(3);
    const std::vector<unsigned char>& f = reply.frames.at(0);
    ASSERT_EQ(f.size(), kXferHeaderSize + 10);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[4], 10);
    for (size_t i = 8; i < kXferHeaderSize; ++i) EXPECT_EQ(f[i], 0) << i;
    EXPECT_EQ(std::string(f.begin() + kXferHeaderSize, f.end()), std::string("l1\nl2\nl3\n\0", 10));
}

TEST_F(HandOutTest, CompressedReplyOnlyWhenShorter) {
    std::string many;
    for (int i = 0; i < 200; ++i) many += "1234567*2^100000+1\n";
    Serve(many);
    Ask(200, true);
    XferHeader h = reply.Header();
    EXPECT_EQ(h.bCompressed, 1);
    EXPECT_EQ(h.nTextLen, many.size() + 1);
    EXPECT_LT(h.nDataLen, h.nTextLen);
    EXPECT_EQ(reply.Text(), many);

    Serve("q\n");
    Ask(1, true);
    EXPECT_EQ(reply.Header(1).bCompressed, 0);
    EXPECT_EQ(reply.Text(1), "q\n");
}

TEST_F(HandOutTest, RequestSizeIsClampedAndTheChunkNeverSplitsALine) {
    std::string lines;
    for (int i = 0; i < 80000; ++i) lines += "x\n";
    Serve(lines);
    EXPECT_EQ(Ask(100000), 75000u);
    Serve(lines);
    EXPECT_EQ(Ask(static_cast<unsigned>(-1)), 75000u);  // "GN -1"

    // 1000-character lines: 262 fit the 0x3FFFF characters of a reply; line 263 waits whole.
    std::string wide;
    for (int i = 1; i <= 300; ++i) {
        char head[8];
        std::snprintf(head, sizeof head, "%05d", i);
        wide += head + std::string(994, 'w') + "\n";
    }
    Serve(wide);
    EXPECT_EQ(Ask(300), 262u);
    EXPECT_LE(LastText().size(), kMaxChunkText);
    EXPECT_EQ(Ask(1), 1u);
    EXPECT_EQ(LastText().substr(0, 5), "00263");
    EXPECT_EQ(LastText().size(), 1000u);
}

TEST_F(HandOutTest, LineTooLongForAnyReplyIsDroppedAndReported) {
    Serve("a\n" + std::string(kMaxChunkText + 10, 'L') + "\nb\n");
    EXPECT_EQ(Ask(5), 2u);
    EXPECT_EQ(LastText(), "a\nb\n");
    EXPECT_EQ(skipped, 1u);
    EXPECT_TRUE(host.HasEvent("too long"));
}

TEST_F(HandOutTest, NothingToGiveAndNoFileIsNoData) {
    Ask(10);
    ASSERT_EQ(reply.frames.size(), 1u);
    const std::vector<unsigned char>& f = reply.frames[0];
    ASSERT_EQ(f.size(), 76u);
    const unsigned char expected[] = {8, 0, 0, 0, 8, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected, expected + 8, f.begin()));
    for (size_t i = 8; i < 68; ++i) EXPECT_EQ(f[i], 0) << i;
    EXPECT_EQ(std::string(f.begin() + 68, f.end()), std::string("NoData\n\0", 8));
    EXPECT_FALSE(Exists(Dir("current.wip")));
}

TEST_F(HandOutTest, AskingForNothingReadsAndRecordsNothing) {
    Serve("ABCD $a*2^1000+1 [100]\n2\n", true);
    WriteText(Dir("missing.wip"), "m\n");
    EXPECT_EQ(Ask(0), 0u);
    EXPECT_EQ(reply.Header().nTextLen, 1u);
    EXPECT_EQ(LastText(), "");
    EXPECT_EQ(headerLine, "ABCD $a*2^1000+1 [100]\n");
    EXPECT_EQ(ReadText(Dir("missing.wip")), "m\n");
    EXPECT_FALSE(Exists(Dir("current.wip")));
    EXPECT_FALSE(Exists(Dir("current.FName")));
}

TEST_F(HandOutTest, GivenBackItemsComeFirstAndKeepTheirFileName) {
    WriteText(Dir("missing.wip"), "a\nb\nc\n");
    WriteText(Dir("current.FName"), "older.txt\n");
    // Served even while no input file is open.
    EXPECT_EQ(Ask(2), 0u);  // counted when first handed out
    EXPECT_EQ(LastText(), "a\nb\n");
    EXPECT_EQ(ReadText(Dir("current.wip")), "a\nb\n");
    EXPECT_EQ(ReadText(Dir("missing.wip")), "c\n");  // the rest stays given back
    EXPECT_TRUE(Exists(Dir("wasmissing.wip")));
    EXPECT_EQ(ReadText(Dir("current.FName")), "older.txt\n");

    // An empty given-back file is no work: the input file serves.
    WriteText(Dir("missing.wip"), "");
    Serve("l1\n");
    EXPECT_EQ(Ask(2), 1u);
    EXPECT_EQ(LastText(), "l1\n");
}

// The client never got its last chunk (a lost reply, a crash before it was sent) and asks
// again: the unreported items come back to it first, none is dropped.
TEST_F(HandOutTest, NewHandOutGivesTheUnreportedItemsBackFirst) {
    WriteText(Dir("current.wip"), "old1\nold2\n");
    Serve("n1\n");
    EXPECT_EQ(Ask(1), 0u);
    EXPECT_TRUE(host.HasEvent("2 unreported"));
    EXPECT_EQ(LastText(), "old1\n");
    EXPECT_EQ(ReadText(Dir("current.wip")), "old1\n");
    EXPECT_EQ(ReadText(Dir("missing.wip")), "old2\n");
    EXPECT_EQ(ReadText("missing.wip"), "old1\nold2\n");
    EXPECT_TRUE(Exists(Dir("wasmissing.wip")));
}

TEST_F(HandOutTest, UnsentReplyGivesItsItemsBack) {
    Serve("l1\nl2\nl3\n");
    reply.fail = true;
    EXPECT_EQ(Ask(2), 2u);
    EXPECT_EQ(ReadText(Dir("missing.wip")), "l1\nl2\n");
    EXPECT_EQ(ReadText("missing.wip"), "l1\nl2\n");
    EXPECT_FALSE(Exists(Dir("current.wip")));
    EXPECT_TRUE(host.HasEvent("could not be sent"));

    // From the given-back items: they return where they were, the global list unchanged.
    EXPECT_EQ(Ask(1), 0u);
    EXPECT_EQ(ReadText(Dir("missing.wip")), "l1\nl2\n");
    EXPECT_FALSE(Exists(Dir("wasmissing.wip")));
    EXPECT_EQ(ReadText("missing.wip"), "l1\nl2\n");
}

// The give-back of an unsent reply cannot be written either: the items stay in the client's
// "current.wip", the log says so, and its next request gets them back.
TEST_F(HandOutTest, UnsentReplyWhoseGiveBackFailsKeepsItsItems) {
    Serve("l1\nl2\nl3\n");
    std::filesystem::create_directory(Dir("missing.wip"));  // cannot be opened as a file
    reply.fail = true;
    EXPECT_EQ(Ask(2), 2u);
    EXPECT_EQ(ReadText(Dir("current.wip")), "l1\nl2\n");
    EXPECT_TRUE(host.HasEvent("could not be given back"));

    std::filesystem::remove(Dir("missing.wip"));
    reply.fail = false;
    askedBefore = false;  // the items were never reported
    EXPECT_EQ(Ask(3), 0u);
    EXPECT_EQ(LastText(), "l1\nl2\n");
}

TEST_F(HandOutTest, AbcdChunksCarryTheStartValue) {
    struct Case {
        std::string file;
        unsigned ask;
        std::string text;
        unsigned items;
        std::string nextHeader;  // also the whole next chunk of one item
    };
    const Case cases[] = {
        {"ABCD $a*2^1000+1 [100]\n2\n4\n6\n", 3, "ABCD $a*2^1000+1 [100]\n2\n4\n", 3, "ABCD $a*2^1000+1 [112]\n"},
        {"ABCD $a*2^1000+1 [100]\n2\n4\n\n6\n", 3, "ABCD $a*2^1000+1 [100]\n2\n4\n", 3,
         "ABCD $a*2^1000+1 [112]\n"},  // an empty line is no candidate
        {"ABCD $a*2^1000+1 [100]\nx\n-0\n2\n4\n", 2, "ABCD $a*2^1000+1 [100]\nx\n-0\n2\n", 2,
         "ABCD $a*2^1000+1 [106]\n"},  // invalid increments are skipped, not counted
        {"ABCD $a*2^1000+1 [100]\n2\nABCD $a*2^999+1 [7]\n1\n5\n", 4,
         "ABCD $a*2^1000+1 [100]\n2\nABCD $a*2^999+1 [7]\n1\n", 4, "ABCD $a*2^999+1 [13]\n"},
        {"ABCD $a*2^1000+1 [100]\n2\n  ABCD $a*2^999+1 [7]\n", 2, "ABCD $a*2^1000+1 [100]\n2\n", 2,
         "ABCD $a*2^999+1 [7]\n"},  // a signature carried in becomes the header as it reads
        {"ABCD $a*2^1000+1 [100]\n2\nABCD $a*2^999+1 7\n4\n6\n", 3,
         "ABCD $a*2^1000+1 [100]\n2\nABCD $a*2^999+1 7\n4\n", 3,
         "ABCD $a*2^1000+1 [112]\n"},  // a signature without bracket is skipped
        {"ABCD $a*$b^2+1 [10 5] // x\n1 1\n2 3\n", 1, "ABCD $a*$b^2+1 [10 5] // x\n", 1,
         "ABCD $a*$b^2+1 [11 6] // x\n"},
        {"ABCD $a*2^5+1 [5000000000]\n1\n", 1, "ABCD $a*2^5+1 [5000000000]\n", 1,
         "ABCD $a*2^5+1 [5000000001]\n"},  // 64-bit values
        {"ABCD $a+1 [-5]\n1\n", 1, "ABCD $a+1 [-5]\n", 1,
         "ABCD $a+1 [18446744073709551612]\n"},  // carried unsigned, as the reader sums
    };
    for (const Case& c : cases) {
        Serve(c.file, true);
        EXPECT_EQ(Ask(c.ask), c.items) << c.file;
        EXPECT_EQ(LastText(), c.text) << c.file;
        EXPECT_EQ(headerLine, c.nextHeader) << c.file;
        // The carried candidate is still to come, even when its line was the file's last.
        EXPECT_FALSE(eof) << c.file;
        EXPECT_EQ(Ask(1), 1u) << c.file;
        EXPECT_EQ(LastText(), c.nextHeader) << c.file;
    }
    EXPECT_FALSE(Exists(Dir("tmp.wip")));
}

TEST_F(HandOutTest, AbcdFileEndsOnceTheCarriedCandidateIsOut) {
    Serve("ABCD $a*2^1000+1 [100]\n2\n", true);
    EXPECT_EQ(Ask(1), 1u);
    EXPECT_FALSE(eof);
    EXPECT_EQ(Ask(1), 1u);
    EXPECT_EQ(LastText(), "ABCD $a*2^1000+1 [102]\n");
    EXPECT_TRUE(eof);
    EXPECT_EQ(file, nullptr);
}

TEST_F(HandOutTest, AbcdNextChunkStartsWithTheCarriedCandidate) {
    Serve("ABCD $a*2^1000+1 [100]\n2\n4\n6\n8\n", true);
    EXPECT_EQ(Ask(2), 2u);
    EXPECT_EQ(headerLine, "ABCD $a*2^1000+1 [106]\n");  // "4" consumed into the header
    EXPECT_EQ(Ask(5), 3u);
    EXPECT_EQ(LastText(), "ABCD $a*2^1000+1 [106]\n6\n8\n");
    EXPECT_TRUE(eof);
}

TEST_F(HandOutTest, AbcdHeaderWithoutBracketIsReportedWithoutWaiting) {
    Serve("ABCD $a*2^1000+1 100\n2\n", true);
    Ask(2);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Error: Error first line is ABCD, but no '[' char found");
    EXPECT_EQ(reply.frames.size(), 1u);
}

TEST_F(HandOutTest, SieveChunkGoesOutRawAndIsRecordedThroughItsReader) {
    Serve("100:P:1:2:257\n3 100\n5 100\n7 100\n", true);
    EXPECT_EQ(Ask(2), 2u);
    EXPECT_EQ(LastText(), "100:P:1:2:257\n3 100\n5 100\n");
    EXPECT_FALSE(Exists(Dir("tmp.wip")));

    // What the reader of the chunk yields is recorded, one "\r\n" line per expression.
    WriteText("chunk.txt", "100:P:1:2:257\n3 100\n5 100\n");
    std::unique_ptr<InputFile> reader(OpenUntrustedInputFile("chunk.txt", nullptr, nullptr));
    ASSERT_NE(reader, nullptr);
    std::string expected;
    String line;
    while (reader->GetNextLine(line, nullptr, nullptr) == 0) expected += std::string(line.data, line.length) + "\r\n";
    EXPECT_EQ(ReadText(Dir("current.wip")), expected);
    String tag = reader->GetTypeName();
    if (std::string(tag.data, tag.length) == "NEWPGEN_FILE") {  // one expression per data line
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 2);
    }
}

TEST_F(HandOutTest, WorkFileThatNamesAProgramIsOnlyData) {
    WriteText(Dir("missing.wip"), "SCRIPT\nNETWORK2\n");
    Ask(2);
    EXPECT_EQ(LastText(), "SCRIPT\nNETWORK2\n");
    EXPECT_EQ(ReadText(Dir("current.wip")), "SCRIPT\nNETWORK2\n");

    // A chunk under a header whose data reads like a script stays a chunk of data.
    Serve("ABC $a+1\nSCRIPT\n", true);
    Ask(1);
    EXPECT_EQ(LastText(), "ABC $a+1\nSCRIPT\n");
    EXPECT_TRUE(Exists(Dir("current.wip")));
}

}  // namespace

namespace {

TEST_F(HandOutTest, AbcdChunkIsRecordedAsItsCandidates) {
    Serve("ABCD $a*2^1000+1 [100]\n2\n4\n6\n", true);
    EXPECT_EQ(Ask(3), 3u);
    WriteText("probe.txt", "ABCD $a*2^1000+1 [7]\n");
    std::unique_ptr<InputFile> probe(OpenUntrustedInputFile("probe.txt", nullptr, nullptr));
    ASSERT_NE(probe, nullptr);
    String tag = probe->GetTypeName();
    if (std::string(tag.data, tag.length) != "ABCD_FILE") GTEST_SKIP() << "no ABCD reader in this build";
    EXPECT_EQ(ReadText(Dir("current.wip")), "100*2^1000+1\r\n102*2^1000+1\r\n106*2^1000+1\r\n");
    // The next chunk's header names 112, which its reader yields first.
    EXPECT_EQ(Ask(1), 1u);
    EXPECT_EQ(ReadText(Dir("current.wip")), "112*2^1000+1\r\n");
}

TEST_F(HandOutTest, AbcChunkIsRecordedAsItsExpressions) {
    Serve("ABC $a*2^$b+1\n3 100\n5 200\n", true);
    EXPECT_EQ(Ask(5), 2u);
    EXPECT_EQ(LastText(), "ABC $a*2^$b+1\n3 100\n5 200\n");
    WriteText("probe.txt", "ABC $a+1\n1\n");
    std::unique_ptr<InputFile> probe(OpenUntrustedInputFile("probe.txt", nullptr, nullptr));
    ASSERT_NE(probe, nullptr);
    String tag = probe->GetTypeName();
    if (std::string(tag.data, tag.length) != "ABC_FILE") GTEST_SKIP() << "no ABC reader in this build";
    EXPECT_EQ(ReadText(Dir("current.wip")), "3*2^100+1\r\n5*2^200+1\r\n");
}

}  // namespace
