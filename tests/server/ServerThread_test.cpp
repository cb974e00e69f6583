// End to end: the real server on a loopback port in a temporary working folder, fed by this
// system's own framed client. Each test follows the work of a client through the server's
// files, grids and settings: hand-out, results of every kind, give-back, queue rotation and
// restart.
#include <filesystem>

#include "HubFixture.h"
#include "platform/DiskFile.h"

namespace {

std::string Stats(const std::string& client, const char* key) {
    return platform::ProfileFile("data/" + client + "/clientstats.ini").GetString("Stats", key, "<missing>", 200);
}

}  // namespace

TEST_F(HubTest, ServesAPlainListFromLoginToCompletion) {
    WriteText("list.txt", "l1\nl2\nl3\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);

    EXPECT_EQ(Exchange("alice", LoginText("alice", false), false), "<none>");
    EXPECT_TRUE(std::filesystem::is_directory("data/ALICE"));
    EXPECT_EQ(dlg->clientsGrid.ItemText(1, 0), "alice");
    EXPECT_EQ(dlg->activeClientsText.Text(), "1 Active clients");

    EXPECT_EQ(GetWork("alice", 3), "l1\nl2\nl3\n");
    EXPECT_EQ(ReadText("data/ALICE/current.wip"), "l1\nl2\nl3\n");
    EXPECT_EQ(ReadText("data/ALICE/current.FName"), "list.txt\n");
    // The hand-out that took the last line saw the end: the file waits for its results.
    EXPECT_EQ(Setting("File0", "nWip"), "3");
    EXPECT_EQ(Setting("File0", "ReadToEnd"), "true");
    EXPECT_EQ(FilesRow(1), (std::vector<std::string>{"list.txt", "3", "3", "0", "0", "0"}));
    EXPECT_EQ(dlg->clientsGrid.ItemText(1, 1), "3");

    Report("alice", "PR C_l1\nPR l2\nND l3\n");
    EXPECT_EQ(ReadText("list.txt_Composites.txt"), "l1\n");
    EXPECT_EQ(ReadText("list.txt_Primes.log"), "l2\n");
    EXPECT_EQ(ReadText("list.txt_SkippedWork.txt"), "l3\n");
    EXPECT_FALSE(Exists("data/ALICE/current.wip"));
    EXPECT_FALSE(Exists("data/ALICE/missing.wip"));
    EXPECT_FALSE(Exists("missing.wip"));
    EXPECT_EQ(Stats("ALICE", "nDone"), "2");
    EXPECT_TRUE(LogHas(" list.txt completed-1"));
    EXPECT_TRUE(LogHas("ALL DONE!! (1)"));
    EXPECT_EQ(Setting("WIP", "nFiles"), "0");
    EXPECT_EQ(dlg->clientsGrid.ItemText(1, 1), "Unk");
    EXPECT_EQ(dlg->clientsGrid.ItemText(1, 2), "2");

    EXPECT_EQ(GetWork("alice", 5), "NoData\n");
}

TEST_F(HubTest, UnreportedItemsGoBackToTheirClientFirst) {
    WriteText("list.txt", "a\nb\nc\nd\ne\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);

    EXPECT_EQ(GetWork("bob", 3), "a\nb\nc\n");
    Report("bob", "PR a\n");
    EXPECT_EQ(ReadText("data/BOB/missing.wip"), "b\nc\n");
    EXPECT_EQ(ReadText("missing.wip"), "b\nc\n");
    EXPECT_EQ(FilesRow(1)[2], "2");  // still out

    // Another client gets new work; bob gets his own items back first.
    EXPECT_EQ(GetWork("carol", 1), "d\n");
    EXPECT_EQ(GetWork("bob", 3), "b\nc\n");
    EXPECT_TRUE(Exists("data/BOB/wasmissing.wip"));
    EXPECT_EQ(FilesRow(1)[2], "3");  // given-back items are not counted twice

    Report("bob", "PR b\nPR c\n");
    EXPECT_EQ(ReadText("missing.wip"), "");
    EXPECT_EQ(ReadText("list.txt_Primes.log"), "a\nb\nc\n");
    EXPECT_EQ(GetWork("bob", 3), "e\n");
}

TEST_F(HubTest, CompressedRepliesAndRequestsCarryTheSameText) {
    std::string list, expected, results;
    for (int i = 0; i < 200; ++i) {
        std::string item = std::to_string(1000 + i) + "*2^127-1";
        list += item + "\n";
        results += "PR C_" + item + "\n";
    }
    WriteText("list.txt", list);
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);

    EXPECT_EQ(GetWork("dave", 200, true), list);
    Exchange("dave", results, false, true);
    EXPECT_EQ(ReadText("list.txt_Composites.txt"), list);
    EXPECT_FALSE(Exists("data/DAVE/missing.wip"));
}

TEST_F(HubTest, CompositeResidueAndLogoutKeepTheRest) {
    WriteText("list.txt", "x\ny\nz\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);

    EXPECT_EQ(GetWork("erin", 2), "x\ny\n");
    Report("erin", CompositeLine("x", 0x1A2B3C4D5E6F7081ull) + LogoutLine("erin"));
    EXPECT_EQ(ReadText("list.txt_Composites.txt"), "x [1A2B3C4D5E6F7081]\n");
    // Logged out: the unreported item stays in the client's work, not given back.
    EXPECT_EQ(ReadText("data/ERIN/current.wip"), "y\n");
    EXPECT_FALSE(Exists("data/ERIN/missing.wip"));
}

TEST_F(HubTest, ResultsInAWorkRequestAnswerTheItemsBeforeIt) {
    // Wherever the "GN" line stands in the frame, the results answer the items that were out
    // before it, and the new chunk is neither matched nor given back.
    const char* frames[] = {"PR C_a\nND b\nPR c\nGN 2\n", "GN 2\nPR C_a\nND b\nPR c\n",
                            "PR C_a\nGN 2\nND b\nPR c\n"};
    for (const char* frame : frames) {
        SCOPED_TRACE(frame);
        StopHub();
        std::filesystem::remove_all("data");
        for (const char* f : {"list.txt_Composites.txt", "list.txt_SkippedWork.txt", "list.txt_Primes.log",
                              "missing.wip"})
            std::remove(f);
        WriteText("list.txt", "a\nb\nc\nd\ne\n");
        WriteSettings({"list.txt"});
        ASSERT_NE(StartHub(), 0);

        EXPECT_EQ(GetWork("fay", 3), "a\nb\nc\n");
        EXPECT_EQ(Exchange("fay", frame, true), "d\ne\n");
        EXPECT_EQ(ReadText("list.txt_Composites.txt"), "a\n");
        EXPECT_EQ(ReadText("list.txt_SkippedWork.txt"), "b\n");
        EXPECT_EQ(ReadText("list.txt_Primes.log"), "c\n");
        EXPECT_EQ(ReadText("data/FAY/current.wip"), "d\ne\n");
        EXPECT_FALSE(Exists("data/FAY/missing.wip"));
        EXPECT_FALSE(Exists("missing.wip"));
        EXPECT_EQ(FilesRow(1), (std::vector<std::string>{"list.txt", "5", "2", "2", "1", "0"}));
        EXPECT_EQ(dlg->clientsGrid.ItemText(1, 1), "2");
        EXPECT_EQ(dlg->clientsGrid.ItemText(1, 2), "2");
        // The file is all handed out: the next request is not given again the chunk it is
        // already testing.
        EXPECT_EQ(Exchange("fay", "PR d\nPR e\nGN 1\n", true), "NoData\n");
    }
}

TEST_F(HubTest, OneHandOutPerRequest) {
    WriteText("list.txt", "a\nb\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);

    std::vector<unsigned char> reply = RawExchange(Frame("gus", "GN 5\nGN 5\n"));
    ASSERT_GE(reply.size(), kXferHeaderSize);
    XferHeader h = XferHeader::Unpack(reply.data());
    EXPECT_EQ(reply.size(), kXferHeaderSize + h.nDataLen);  // exactly one frame
    EXPECT_EQ(std::string(reply.begin() + kXferHeaderSize, reply.end()), std::string("a\nb\n", 5));
    EXPECT_EQ(FilesRow(1)[2], "2");
}

TEST_F(HubTest, FileReadToItsEndWaitsAtTheBackWhileTheNextIsServed) {
    WriteText("a.txt", "a1\na2\n");
    WriteText("b.txt", "b1\nb2\n");
    WriteSettings({"a.txt", "b.txt"});
    ASSERT_NE(StartHub(), 0);

    EXPECT_EQ(GetWork("alice", 2), "a1\na2\n");
    EXPECT_EQ(FilesRow(1)[0], "b.txt");
    EXPECT_EQ(FilesRow(2)[0], "a.txt");
    EXPECT_EQ(GetWork("bob", 5), "b1\nb2\n");

    // a.txt is no longer at the head: its results still reach its own logs and counters.
    Report("alice", "PR a1\nPR C_a2\n");
    EXPECT_EQ(ReadText("a.txt_Primes.log"), "a1\n");
    EXPECT_EQ(ReadText("a.txt_Composites.txt"), "a2\n");
    EXPECT_TRUE(LogHas(" a.txt completed-1"));
    EXPECT_EQ(Setting("WIP", "nFiles"), "1");
    EXPECT_EQ(Setting("File0", "FileName"), "b.txt");

    Report("bob", "PR C_b1\nPR C_b2\n");
    EXPECT_TRUE(LogHas(" b.txt completed-1"));
    EXPECT_TRUE(LogHas("ALL DONE!! (1)"));
    EXPECT_FALSE(Exists("Qorv-Hub-Default_Primes.log") && !ReadText("Qorv-Hub-Default_Primes.log").empty());
}

TEST_F(HubTest, ResultsForAFileThatLeftTheQueueAreStillLogged) {
    WriteText("a.txt", "a1\na2\n");
    WriteSettings({"a.txt"});
    ASSERT_NE(StartHub(), 0);

    EXPECT_EQ(GetWork("alice", 1), "a1\n");
    EXPECT_EQ(GetWork("bob", 1), "a2\n");
    Report("bob", "PR a2\n");
    // alice's item was reported by nobody else; drop the file from the queue by a restart
    // without it, then let alice report.
    StopHub();
    WriteSettings({});
    StartHub();
    Report("alice", "PR a1\n");
    EXPECT_EQ(ReadText("a.txt_Primes.log"), "a2\na1\n");
    EXPECT_TRUE(EventuallyLogged("which is not queued, logged beside it"));
}

TEST_F(HubTest, RestartResumesWithNothingLostOrHandedOutTwice) {
    WriteText("list.txt", "1\n2\n3\n4\n5\n6\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);
    EXPECT_EQ(GetWork("alice", 2), "1\n2\n");

    RestartHub();
    ASSERT_NE(port, 0);
    EXPECT_EQ(FilesRow(1), (std::vector<std::string>{"list.txt", "6", "2", "0", "0", "4"}));
    EXPECT_EQ(GetWork("bob", 2), "3\n4\n");
    Report("alice", "PR 1\nPR C_2\n");
    EXPECT_EQ(ReadText("list.txt_Primes.log"), "1\n");
    EXPECT_EQ(Stats("ALICE", "nDone"), "2");

    RestartHub();
    EXPECT_EQ(GetWork("alice", 10), "5\n6\n");
    EXPECT_EQ(FilesRow(1)[2], "4");
}

TEST_F(HubTest, AbcdRunningValueSurvivesARestart) {
    WriteText("s.abcd", "ABCD $a*2^1000+1 [100]\n2\n4\n6\n8\n");
    WriteSettings({"s.abcd"});
    ASSERT_NE(StartHub(), 0);
    EXPECT_EQ(GetWork("alice", 3), "ABCD $a*2^1000+1 [100]\n2\n4\n");

    RestartHub();
    EXPECT_EQ(GetWork("bob", 1), "ABCD $a*2^1000+1 [112]\n");
}

TEST_F(HubTest, EmptyQueueAnswersNoData) {
    WriteSettings({});
    ASSERT_NE(StartHub(), 0);
    std::vector<unsigned char> reply = RawExchange(Frame("hal", "GN 10\n"));
    std::vector<unsigned char> expected(kXferHeaderSize + 8, 0);
    expected[0] = expected[4] = 8;
    std::string text("NoData\n", 8);
    std::copy(text.begin(), text.end(), expected.begin() + kXferHeaderSize);
    EXPECT_EQ(reply, expected);
}

TEST_F(HubTest, AddFileFromTheWindowStartsServing) {
    WriteSettings({});
    ASSERT_NE(StartHub(), 0);
    WriteText(work.File("new.txt"), "n1\nn2\n");
    dlg->pathEdit.SetText(work.File("new.txt"));
    ASSERT_TRUE(dlg->addFileButton.Click());
    // The title changes last of all.
    ASSERT_TRUE(Eventually([&] { return dlg->Title().find(") Serving") != std::string::npos; }));
    EXPECT_EQ(FilesRow(1), (std::vector<std::string>{work.File("new.txt"), "2", "0", "0", "0", "2"}));
    EXPECT_EQ(GetWork("ivy", 1), "n1\n");
}

// Blank lines are neither counted at Add File nor handed out, so a list with blank lines
// completes once its real items are reported.
TEST_F(HubTest, PlainListWithBlankLinesCompletes) {
    WriteSettings({});
    ASSERT_NE(StartHub(), 0);
    WriteText(work.File("blanks.txt"), "\nb1\n  \n\t\nb2\r\n\r\n\nb3\n \n");
    dlg->pathEdit.SetText(work.File("blanks.txt"));
    ASSERT_TRUE(dlg->addFileButton.Click());
    ASSERT_TRUE(Eventually([&] { return dlg->Title().find(") Serving") != std::string::npos; }));
    EXPECT_EQ(FilesRow(1), (std::vector<std::string>{work.File("blanks.txt"), "3", "0", "0", "0", "3"}));

    EXPECT_EQ(GetWork("lee", 2), "b1\nb2\n");
    Report("lee", "PR b1\nND b2\n");
    EXPECT_EQ(GetWork("lee", 5), "b3\n");
    EXPECT_EQ(FilesRow(1)[2], "1");
    Report("lee", "PR C_b3\n");
    EXPECT_TRUE(EventuallyLogged(" completed-1"));
    EXPECT_TRUE(LogHas("ALL DONE!!"));
    EXPECT_EQ(Setting("WIP", "nFiles"), "0");
}

TEST_F(HubTest, CloseEndsTheServerThreadAndKeepsTheSettings) {
    WriteText("list.txt", "a\nb\nc\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);
    EXPECT_EQ(GetWork("jo", 1), "a\n");
    CServerDlg* d = dlg.get();
    ASSERT_TRUE(d->Post(ui::kClose, 0, 0));
    gui.join();
    EXPECT_TRUE(d->core.threadEnded);
    dlg.reset();
    EXPECT_EQ(Setting("File0", "nWip"), "1");
    EXPECT_NE(Setting("File0", "nCurOffset"), "0");
}

TEST_F(HubTest, ExitAndEscapeStillStopTheServerInOrder) {
    WriteText("list.txt", "a\nb\nc\n");
    WriteSettings({"list.txt"});
    for (uint32_t command : {hubui::kCmdExit, ui::kIdCancel}) {
        SCOPED_TRACE(command);
        ASSERT_NE(StartHub(), 0);
        EXPECT_EQ(GetWork(command == hubui::kCmdExit ? "kim" : "lee", 1).size(), 2u);
        const uint16_t served = port;
        ASSERT_TRUE(dlg->Post(ui::kCommand, command, 0));
        gui.join();
        dlg.reset();
        platform::Socket probe = platform::Socket::CreateStream();
        EXPECT_FALSE(probe.Connect(platform::Ipv4Endpoint{0x7F000001, served}, 1000));
        EXPECT_NE(Setting("File0", "nCurOffset"), "0");
    }
    EXPECT_EQ(Setting("File0", "nWip"), "2");
}

// A hand-out the settings file does not record is never sent: after a crash its lines would
// be served again to someone else. Nothing of it stays: the queue stands where the saved
// settings say, and its lines go out with the next request.
TEST_F(HubTest, NoWorkGoesOutWhenTheQueueCannotBeSaved) {
    WriteText("list.txt", "a\nb\nc\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);
    platform::SetAtomicWriteFault([](platform::AtomicWriteStep step) { return step != platform::AtomicWriteStep::Rename; });
    EXPECT_EQ(GetWork("una", 2), "<none>");
    platform::SetAtomicWriteFault(nullptr);
    EXPECT_TRUE(EventuallyLogged("Could not save the settings; 1 request(s) closed without their reply"));
    EXPECT_FALSE(Exists("data/UNA/missing.wip"));
    EXPECT_FALSE(Exists("data/UNA/current.wip"));
    EXPECT_EQ(Setting("File0", "nWip"), "0");
    EXPECT_EQ(GetWork("una", 2), "a\nb\n");
    EXPECT_EQ(GetWork("vic", 2), "c\n");
}
