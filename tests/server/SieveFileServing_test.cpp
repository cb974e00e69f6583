// End to end: the real server serving a queue of a NewPGen, an ABC and an ABCD file to real
// clients over TCP. Each chunk is read on the client side through the reader factory, as the
// NETWORK2 source reads its batch; the test checks what the server recorded in current.wip,
// the ABCD start value carried from chunk to chunk and across a restart, and the result logs.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HubFixture.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"

namespace {

class SieveServingTest : public HubTest {
protected:
    // The chunk's expressions as a client's reader yields them (a line that yields none is
    // no work).
    std::vector<std::string> ClientExpand(const std::string& chunk) { return ReadAsClient("client-batch.wip", chunk); }
    static std::string Joined(const std::vector<std::string>& items, const char* end) {
        std::string text;
        for (const std::string& s : items) text += s + end;
        return text;
    }
    std::string Wip(const std::string& client) { return ReadText("data/" + client + "/current.wip"); }

    // Reports the first expression prime and the others composite.
    void ReportAll(const std::string& client, const std::vector<std::string>& expressions) {
        std::string lines;
        for (size_t i = 0; i < expressions.size(); ++i) lines += (i ? "PR C_" : "PR ") + expressions[i] + "\n";
        Report(client, lines);
    }
    // Reports every item the client holds (in its folder) as not done, so that its next
    // request gets new work.
    void ReportNotDone(const std::string& client, const std::string& folder) {
        std::string lines, item;
        for (char c : Wip(folder)) {
            if (c == '\r') continue;
            if (c != '\n') {
                item += c;
                continue;
            }
            lines += "ND " + item + "\n";
            item.clear();
        }
        if (!lines.empty()) Report(client, lines);
    }
};

TEST_F(SieveServingTest, QueueOfEachKindIsServedChunkByChunk) {
    WriteText("newpgen.txt", "1000000000:T:0:2:3\n3 1000\n5 1000\n");
    WriteText("abc.txt", "ABC $a*2^$b+1|$a*2^$b-1\n3 100\n5\n7 100\n9 101\n");
    const std::string abcd = "ABCD $a*2^$b+1 [100 1000] // x\n2 0\n4 0\n6 1\n8 0\n\n10 0\n";
    WriteText("abcd.txt", abcd);
    WriteSettings({"newpgen.txt", "abc.txt", "abcd.txt"});
    ASSERT_NE(StartHub(), 0);

    // NewPGen: one expression per data line, the first of its group.
    std::string chunk = GetWork("alice", 10);
    EXPECT_EQ(chunk, "1000000000:T:0:2:3\n3 1000\n5 1000\n");
    std::vector<std::string> items = ClientExpand(chunk);
    ASSERT_GE(items.size(), 2u);
    std::unique_ptr<InputFile> probe(OpenUntrustedInputFile("newpgen.txt", nullptr, nullptr));
    ASSERT_NE(probe, nullptr);
    // Without its reader in the build a NewPGen file reads as plain lines, on both sides alike.
    if (probe->GetTypeName() == "NEWPGEN_FILE") {
        EXPECT_EQ(items, (std::vector<std::string>{"3*2^1000+1", "5*2^1000+1"}));
    }
    EXPECT_EQ(Wip("ALICE"), Joined(items, "\r\n"));
    ReportAll("alice", items);
    ASSERT_TRUE(Eventually([&] { return !Exists("data/ALICE/current.wip"); })) << "all reported";
    EXPECT_EQ(ReadText("newpgen.txt_Primes.log"), items[0] + "\n");
    EXPECT_EQ(ReadText("newpgen.txt_Composites.txt"),
              Joined(std::vector<std::string>(items.begin() + 1, items.end()), "\n"));

    // ABC: the first template of every line; the short line is no item and is not sent.
    chunk = GetWork("alice", 10);
    EXPECT_EQ(chunk, "ABC $a*2^$b+1|$a*2^$b-1\n3 100\n7 100\n9 101\n");
    items = ClientExpand(chunk);
    EXPECT_EQ(items, (std::vector<std::string>{"3*2^100+1", "7*2^100+1", "9*2^101+1"}));
    EXPECT_EQ(Wip("ALICE"), "3*2^100+1\r\n7*2^100+1\r\n9*2^101+1\r\n");
    ReportAll("alice", items);
    ASSERT_TRUE(Eventually([&] { return !Exists("data/ALICE/current.wip"); }));
    EXPECT_EQ(ReadText("abc.txt_Primes.log"), "3*2^100+1\n");
    EXPECT_EQ(ReadText("abc.txt_Composites.txt"), "7*2^100+1\n9*2^101+1\n");

    // ABCD: the header is the first item; the candidate after the chunk is carried into the
    // next chunk's header.
    chunk = GetWork("alice", 3);
    EXPECT_EQ(chunk, "ABCD $a*2^$b+1 [100 1000] // x\n2 0\n4 0\n");
    items = ClientExpand(chunk);
    EXPECT_EQ(items, (std::vector<std::string>{"100*2^1000+1", "102*2^1000+1", "106*2^1000+1"}));
    EXPECT_EQ(Wip("ALICE"), Joined(items, "\r\n"));
    ReportAll("alice", items);
    ASSERT_TRUE(Eventually([&] { return !Exists("data/ALICE/current.wip"); }));

    // The carried start value survives a restart of the server.
    RestartHub();
    ASSERT_NE(port, 0);
    chunk = GetWork("bob", 2);
    EXPECT_EQ(chunk, "ABCD $a*2^$b+1 [112 1001] // x\n8 0\n");
    std::vector<std::string> second = ClientExpand(chunk);
    EXPECT_EQ(second, (std::vector<std::string>{"112*2^1001+1", "120*2^1001+1"}));
    EXPECT_EQ(Wip("BOB"), Joined(second, "\r\n"));
    ReportAll("bob", second);
    ASSERT_TRUE(Eventually([&] { return !Exists("data/BOB/current.wip"); }));

    chunk = GetWork("bob", 5);
    std::vector<std::string> third = ClientExpand(chunk);
    EXPECT_EQ(third, (std::vector<std::string>{"130*2^1001+1"}));
    EXPECT_EQ(Wip("BOB"), Joined(third, "\r\n"));
    ReportAll("bob", third);
    ASSERT_TRUE(Eventually([&] { return !Exists("data/BOB/current.wip"); }));

    // Chunk by chunk, the clients got exactly what reading the whole file gives.
    std::vector<std::string> served = items;
    served.insert(served.end(), second.begin(), second.end());
    served.insert(served.end(), third.begin(), third.end());
    EXPECT_EQ(served, ClientExpand(abcd));
    EXPECT_EQ(ReadText("abcd.txt_Primes.log"), "100*2^1000+1\n112*2^1001+1\n130*2^1001+1\n");
    EXPECT_EQ(ReadText("abcd.txt_Composites.txt"), "102*2^1000+1\n106*2^1000+1\n120*2^1001+1\n");
}

// A start value at or above 2^63 is carried as the reader sums it, so the next chunk's first
// candidate has the text a client reading the whole file gets.
TEST_F(SieveServingTest, CarriedStartValueReadsBackAsTheWholeFileGivesIt) {
    const std::string abcd = "ABCD $a*2^5+1 [-5]\n1\n1\n";
    WriteText("abcd.txt", abcd);
    WriteSettings({"abcd.txt"});
    ASSERT_NE(StartHub(), 0);
    std::vector<std::string> served;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> items = ClientExpand(GetWork("carol", 1));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(Wip("CAROL"), items[0] + "\r\n");
        served.push_back(items[0]);
        Report("carol", "PR C_" + items[0] + "\n");
        ASSERT_TRUE(Eventually([&] { return !Exists("data/CAROL/current.wip"); }));
    }
    EXPECT_EQ(served, (std::vector<std::string>{"-5*2^5+1", "18446744073709551612*2^5+1",
                                                "18446744073709551613*2^5+1"}));
    EXPECT_EQ(served, ClientExpand(abcd));
    EXPECT_EQ(GetWork("carol", 1), "NoData\n");
}

// Hostile sieve files in the queue: the server answers every request and keeps serving.
TEST_F(SieveServingTest, HostileFilesDoNotStopTheServer) {
    WriteText("bad-abc.txt", "ABC $a+1 // -f{3,1}{z,1}\n1\n2\n");
    WriteText("bad-abcd.txt", "ABCD $a*2^9+1 [5]\n1\nABCD [5]\nABCD $a [x]\nABCD $a+1 [1 1 1 1 1 1 1 1 1 1 1 1 1 "
                              "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1]\n99999999999999999999999\n");
    WriteText("good.txt", "ABC $a+1\n41\n");
    WriteSettings({"bad-abc.txt", "bad-abcd.txt", "good.txt"});
    ASSERT_NE(StartHub(), 0);
    EXPECT_EQ(GetWork("dave", 10), "ABC $a+1 // -f{3,1}{z,1}\n1\n2\n");
    ReportNotDone("dave", "DAVE");
    EXPECT_NE(GetWork("dave", 10).find("ABCD $a*2^9+1 [5]"), std::string::npos);
    std::string last;
    for (int i = 0; i < 6 && last.find("ABC $a+1\n41") == std::string::npos; ++i) {
        ReportNotDone("dave", "DAVE");
        last = GetWork("dave", 10);
    }
    EXPECT_EQ(last, "ABC $a+1\n41\n");
    EXPECT_EQ(Wip("DAVE"), "41+1\r\n");
}

}  // namespace

// Blank and short data lines of an ABC file yield no expression, so they are no items: the
// file completes once the expressions of its other lines are reported.
TEST_F(SieveServingTest, AbcFileWithBlankAndShortLinesCompletes) {
    WriteSettings({});
    ASSERT_NE(StartHub(), 0);
    WriteText(work.File("gaps.abc"), "ABC $a*2^$b+1\n3 100\n\n5\n  \n7 100\n");
    dlg->pathEdit.SetText(work.File("gaps.abc"));
    ASSERT_TRUE(dlg->addFileButton.Click());
    ASSERT_TRUE(Eventually([&] { return dlg->Title().find(") Serving") != std::string::npos; }));
    EXPECT_EQ(FilesRow(1)[1], "2");

    std::string chunk = GetWork("ann", 10);
    EXPECT_EQ(chunk, "ABC $a*2^$b+1\n3 100\n7 100\n");
    ReportAll("ann", ClientExpand(chunk));
    EXPECT_TRUE(EventuallyLogged(" completed-1"));
}
