// Result commit: matching results to outstanding items, the result logs and their fallback,
// giving unreported items back or keeping them after "LO", and the clean-up of the global
// "missing.wip".
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ServerCoreFixture.h"
#include "server/ResultLogFiles.h"

namespace {

// Every test starts inside a request of "alice" with the logs of list.txt open, so queued results
// and Dir() paths belong to her folder.
class CommitTest : public ServerCoreTest {
protected:
    void SetUp() override {
        Begin("alice");
        ASSERT_TRUE(logs.Open("list.txt"));
    }
    void Commit() {
        clients.CommitResults(logs);
        logs.Close();  // flushes what the commit wrote, for reading back
    }

    ResultLogFiles logs;
};

TEST_F(CommitTest, ResultsMatchTheirItemsAndTheRestIsGivenBack) {
    struct Case {
        const char* name;
        std::string wip;  // "<missing>": no current.wip
        std::vector<std::string> lines;
        // Compared with both copies, because giving items back writes them to the client's file
        // and to the global one. An absent file reads as "<missing>"; an empty string means it
        // exists without content.
        std::string missing;  // client's and global "missing.wip" afterwards
        std::string current;  // "current.wip" afterwards
        std::string primes, composites, skipped;
    };
    // Matching goes by text, not position. In "unknown first", x answers nothing yet is logged, a
    // is taken off and b is given back. The "C_" of a composite is removed before matching and
    // logging. After "LO" the rest stays in "current.wip" and no "missing.wip" appears, although
    // the results came after the mark.
    const Case cases[] = {
        {"in order", "a\nb\nc\n", {"PR a", "PR c"}, "b\n", "<missing>", "a\nc\n", "", ""},
        {"out of order", "a\nb\nc\n", {"PR c", "PR a"}, "b\n", "<missing>", "c\na\n", "", ""},
        {"unknown first", "a\nb\n", {"PR C_x", "PR C_a"}, "b\n", "<missing>", "", "x\na\n", ""},
        {"every kind", "a\nb\nc\n", {"PR C_a", "ND b", "PR c"}, "<missing>", "<missing>", "c\n", "a\n", "b\n"},
        {"expanded with CR LF", "a\r\nb\r\n", {"PR b"}, "a\n", "<missing>", "b\n", "", ""},
        {"logout keeps the rest", "a\nb\n", {"LO", "PR a"}, "<missing>", "b\n", "a\n", "", ""},
        {"logout with all done", "a\nb\n", {"LO", "PR a", "ND b"}, "<missing>", "<missing>", "a\n", "", "b\n"},
        {"nothing out", "<missing>", {"PR a", "PR C_b"}, "<missing>", "<missing>", "a\n", "b\n", ""},
    };
    for (const Case& c : cases) {
        // The log names and the global listing are the same in every case, so each case needs a
        // directory and a ClientList of its own.
        ScopedWorkDir fresh;
        ClientList list(&host);
        list.AddClient("alice");
        list.BeginRequest("alice");
        const std::string dir = list.ClientDirectory() + "/";
        if (c.wip != "<missing>") WriteText(dir + "current.wip", c.wip);
        for (const std::string& line : c.lines) {
            if (line == "LO")
                list.KeepWip();
            else if (line[0] == 'N')
                list.AddNotDone(line.c_str());
            else
                list.AddResult(line.c_str());
        }
        ResultLogFiles caseLogs;
        ASSERT_TRUE(caseLogs.Open("list.txt"));
        list.CommitResults(caseLogs);
        caseLogs.Close();
        EXPECT_EQ(ReadText(dir + "missing.wip"), c.missing) << c.name;
        EXPECT_EQ(ReadText("missing.wip"), c.missing) << c.name;
        EXPECT_EQ(ReadText(dir + "current.wip"), c.current) << c.name;
        EXPECT_EQ(ReadText("list.txt_Primes.log"), c.primes) << c.name;
        EXPECT_EQ(ReadText("list.txt_Composites.txt"), c.composites) << c.name;
        EXPECT_EQ(ReadText("list.txt_SkippedWork.txt"), c.skipped) << c.name;
        EXPECT_FALSE(list.HasResults()) << c.name;
    }
}

TEST_F(CommitTest, CompositeWithResidueMatchesItsItemAndIsLoggedWhole) {
    WriteText(Dir("current.wip"), "a\nb\n");
    // The bracketed residue is left out of the comparison, so the result still finds item a, but
    // it stays in the log line.
    clients.AddResult("PR C_a [1A2B3C4D5E6F7081]");
    Commit();
    EXPECT_EQ(ReadText("list.txt_Composites.txt"), "a [1A2B3C4D5E6F7081]\n");
    EXPECT_EQ(ReadText(Dir("missing.wip")), "b\n");
}

TEST_F(CommitTest, DuplicateItemsAreMatchedOncePerResult) {
    // One result takes off one copy: of a, a, b, one a is answered and a, b go back.
    WriteText(Dir("current.wip"), "a\na\nb\n");
    clients.AddResult("PR a");
    Commit();
    EXPECT_EQ(ReadText(Dir("missing.wip")), "a\nb\n");
}

TEST_F(CommitTest, LogThatCannotBeOpenedFallsBackToTheDefaultLog) {
    WriteText(Dir("current.wip"), "a\nb\n");
    clients.AddResult("PR C_a");
    clients.AddResult("PR b");
    // The null stream stands for a log that would not open. Only composites move to the default
    // file; the prime b still reaches the list's own log.
    clients.CommitResults(logs.primes, nullptr, logs.skipped);
    logs.Close();
    EXPECT_EQ(ReadText("Qorv-Hub-Default_Composites.txt"), "a\n");
    EXPECT_EQ(ReadText("list.txt_Primes.log"), "b\n");
    EXPECT_TRUE(host.HasEvent("Qorv-Hub-Default_Composites.txt"));
    EXPECT_FALSE(Exists(Dir("missing.wip")));  // both were still matched
}

TEST_F(CommitTest, LogThatFailsToWriteFallsBackToTheDefaultLog) {
    // On Linux this device opens normally but refuses writes as if the disk were full, and a
    // buffered stream reports that only when flushed.
    FILE* full = std::fopen("/dev/full", "a");
    if (!full) GTEST_SKIP() << "no /dev/full";
    clients.AddResult("PR 7");
    clients.CommitResults(full, logs.composites, logs.skipped);
    std::fclose(full);
    logs.Close();
    EXPECT_EQ(ReadText("Qorv-Hub-Default_Primes.log"), "7\n");
    EXPECT_TRUE(host.HasEvent("Could not write"));
}

TEST_F(CommitTest, GivenBackItemsLeaveTheGlobalListingOnceHandedOutAgain) {
    // The last hand-out came from this client's "missing.wip".
    WriteText("missing.wip", "ABC2 $a+1\nx // y\na\nq\nb\n");
    WriteText(Dir("current.wip"), "a\nb\n");
    // The mere existence of this file marks the items as former given-back work, which the global
    // listing still holds. Both a and b are taken out of it, then the unreported b is added at the
    // end. Hence the CR LF on the rewritten lines and the plain LF after b.
    WriteText(Dir("wasmissing.wip"), "");
    clients.AddResult("PR a");
    Commit();
    // The listing is read as raw lines, never through a reader: nothing else changes.
    EXPECT_EQ(ReadText("missing.wip"), "ABC2 $a+1\r\nx // y\r\nq\r\nb\n");
    EXPECT_FALSE(Exists(Dir("wasmissing.wip")));
    EXPECT_FALSE(Exists("missing.tmp"));
}

TEST_F(CommitTest, ClientsOwnGivenBackItemsAreLoadedWithItsCurrentWork) {
    WriteText(Dir("missing.wip"), "m\n");
    // Both files count as outstanding: m and a are loaded, the result removes m, and a alone is
    // written back. If m stayed, it would be handed out again.
    WriteText(Dir("current.wip"), "a\n");
    clients.AddResult("PR m");
    Commit();
    EXPECT_EQ(ReadText(Dir("missing.wip")), "a\n");
    EXPECT_FALSE(Exists(Dir("current.wip")));
}

TEST_F(CommitTest, LoadedItemsIgnoreAnUnterminatedTail) {
    WriteText(Dir("current.wip"), "a\nb\npartial");
    clients.LoadWip();
    EXPECT_EQ(clients.WipItems(), (std::vector<std::string>{"a", "b"}));
}

// Delivery is at least once: only a result that answers an outstanding item counts, however
// often it comes, while every result line is logged.
TEST_F(CommitTest, OnlyResultsThatAnswerAnItemCount) {
    struct Case {
        const char* name;
        std::string wip, missing;  // "current.wip" and the client's "missing.wip"
        std::vector<std::string> lines;
        // Primes and composites both count as done, "ND" lines as skipped. In the repeat case
        // three results give 2, because the second a finds no item left.
        unsigned done, skipped;
    };
    const Case cases[] = {
        {"each once", "a\nb\nc\n", "", {"PR a", "PR C_b", "ND c"}, 2, 1},
        {"a repeat in the frame", "a\nb\n", "", {"PR a", "PR a", "PR C_b"}, 2, 0},
        {"an unknown result", "a\n", "", {"PR C_x", "ND y"}, 0, 0},
        {"given-back items without a current.wip", "<missing>", "a\nb\n", {"PR C_a", "ND b"}, 1, 1},
        {"nothing out", "<missing>", "", {"PR a"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one client folder, and items left in it, such as the a given back after
        // the unknown result, would count as outstanding in the next case.
        std::remove(Dir("current.wip").c_str());
        std::remove(Dir("missing.wip").c_str());
        if (c.wip != "<missing>") WriteText(Dir("current.wip"), c.wip);
        if (!c.missing.empty()) WriteText(Dir("missing.wip"), c.missing);
        for (const std::string& line : c.lines)
            line[0] == 'N' ? clients.AddNotDone(line.c_str()) : clients.AddResult(line.c_str());
        ClientList::CommitOutcome outcome = clients.CommitResults(logs);
        EXPECT_TRUE(outcome.written);
        EXPECT_EQ(outcome.done, c.done);
        EXPECT_EQ(outcome.skipped, c.skipped);
    }
}

// Results that reach neither their log nor the default one: the commit says so, and its
// journal takes back everything it changed.
TEST_F(CommitTest, CommitThatCannotLogIsReportedAndTakenBack) {
    FILE* full = std::fopen("/dev/full", "a");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // With the default log on the full device too, the prime b has nowhere to go, while the
    // composite a can still be written: the commit fails half done.
    std::filesystem::create_symlink("/dev/full", "Qorv-Hub-Default_Primes.log");
    WriteText(Dir("current.wip"), "a\nb\n");
    WriteText(Dir("missing.wip"), "m\n");
    clients.AddResult("PR C_a");
    clients.AddResult("PR b");
    ClientList::CommitOutcome outcome = clients.CommitResults(full, logs.composites, logs.skipped);
    EXPECT_FALSE(outcome.written);
    EXPECT_TRUE(host.HasEvent("Result(s) could not be logged: b"));
    // The undo runs while the logs are open and the files are read after closing, so the line of a
    // must not return with a late flush.
    EXPECT_TRUE(clients.TakeUndo().Restore());
    std::fclose(full);
    logs.Close();
    EXPECT_EQ(ReadText("list.txt_Composites.txt"), "");
    EXPECT_EQ(ReadText(Dir("current.wip")), "a\nb\n");
    EXPECT_EQ(ReadText(Dir("missing.wip")), "m\n");
    EXPECT_FALSE(Exists("missing.wip"));
}

TEST_F(CommitTest, CommitScoresAndWritesTheStatistics) {
    // An exponent of 1200000 is the reference size of the score, so this result is worth exactly
    // 1.0.
    clients.AddResult("PR 1*2^1200000+1");
    Commit();
    EXPECT_DOUBLE_EQ(clients.Record(1).Score, 1.0);
    EXPECT_NE(ReadText("data/ALICE/clientstats.ini").find("Score=1.000000000"), std::string::npos);
    // The lines are committed once: a second commit in the same request adds nothing.
    ASSERT_TRUE(logs.Open("list.txt"));
    // Opening the logs again keeps the first commit's line, and the emptied queue adds no second
    // one.
    Commit();
    EXPECT_EQ(ReadText("list.txt_Primes.log"), "1*2^1200000+1\n");
}

TEST(ResultLogNamesTest, LogsLieBesideTheirInputFile) {
    // The suffix follows the full name, extension included. An empty list name gives the fallback
    // names, which carry no folder and so are relative to the working directory.
    EXPECT_EQ(PrimesLogName("/in/list.txt"), "/in/list.txt_Primes.log");
    EXPECT_EQ(CompositesLogName("/in/list.txt"), "/in/list.txt_Composites.txt");
    EXPECT_EQ(SkippedLogName("/in/list.txt"), "/in/list.txt_SkippedWork.txt");
    EXPECT_EQ(PrimesLogName(""), "Qorv-Hub-Default_Primes.log");
    EXPECT_EQ(CompositesLogName(""), "Qorv-Hub-Default_Composites.txt");
    EXPECT_EQ(SkippedLogName(""), "Qorv-Hub-Default_SkippedWork.txt");
}

}  // namespace
