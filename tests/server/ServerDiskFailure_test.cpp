// End to end: a reply is a promise that the disk holds what it acknowledges. Files that point
// at /dev/full stand for a full disk (every write of them fails, also for root), a folder in a
// file's place for one that cannot be opened, the atomic writer's fault hook for a settings
// file that cannot be replaced. A frame that meets one gets
// no reply and leaves its items, the queue's position and the counters as they were, and once
// the disk takes writes again the same frame goes through with nothing lost.
#include <atomic>
#include <filesystem>

#include "HubFixture.h"
#include "platform/DiskFile.h"

namespace {

std::string Stats(const std::string& client, const char* key) {
    return platform::ProfileFile("data/" + client + "/clientstats.ini").GetString("Stats", key, "<missing>", 200);
}

void FullDisk(const std::string& path) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/full", path);
}

}  // namespace

class DiskFailureTest : public HubTest {
protected:
    // The queue's part of the settings that a withheld frame must leave alone.
    std::vector<std::string> QueueSettings() const {
        std::vector<std::string> values;
        for (const char* key : {"nWip", "nDone", "nSkipped", "nCurOffset"}) values.push_back(Setting("File0", key));
        return values;
    }
};

// The results' log and its fallback both refuse the texts: no reply, the items stay out, no
// counter moves, the log says which results were not logged; with space back the resent frame
// is logged, counted once and answered.
TEST_F(DiskFailureTest, ResultsThatCannotBeLoggedAreNotAnswered) {
    WriteText("list.txt", "a\nb\nc\nd\n");
    WriteSettings({"list.txt"});
    FullDisk("list.txt_Composites.txt");
    FullDisk("Qorv-Hub-Default_Composites.txt");
    ASSERT_NE(StartHub(), 0);
    ASSERT_EQ(GetWork("alice", 2), "a\nb\n");
    const std::vector<std::string> before = QueueSettings();

    const std::string frame = "PR C_a\nPR C_b\nGN 2\n";
    EXPECT_EQ(Exchange("alice", frame, true), "<none>");
    EXPECT_TRUE(EventuallyLogged("could not be logged"));
    EXPECT_EQ(QueueSettings(), before);
    EXPECT_EQ(ReadText("data/ALICE/current.wip"), "a\nb\n");
    EXPECT_FALSE(Exists("data/ALICE/missing.wip"));
    EXPECT_EQ(dlg->core.clients.Record(1).nDone, 0);
    EXPECT_EQ(dlg->core.clients.Record(1).nWip, 2);

    std::filesystem::remove("Qorv-Hub-Default_Composites.txt");
    EXPECT_EQ(Exchange("alice", frame, true), "c\nd\n");
    EXPECT_EQ(ReadText("Qorv-Hub-Default_Composites.txt"), "a\nb\n");
    EXPECT_EQ(Setting("File0", "nDone"), "2");
    EXPECT_EQ(Setting("File0", "nWip"), "2");
    EXPECT_EQ(dlg->core.clients.Record(1).nDone, 2);
}

// A hand-out whose "current.wip" cannot be written is not answered, and its lines stay in the
// file (or in the client's "missing.wip") for the next request.
TEST_F(DiskFailureTest, HandOutThatCannotBeRecordedIsNotAnswered) {
    struct Case {
        const char* name;
        bool fromMissing;
    };
    for (const Case& c : {Case{"from the input file", false}, Case{"from the client's missing.wip", true}}) {
        SCOPED_TRACE(c.name);
        StopHub();
        std::filesystem::remove_all("data");
        std::filesystem::remove("missing.wip");
        WriteText("list.txt", "a\nb\nc\nd\n");
        WriteSettings({"list.txt"});
        ASSERT_NE(StartHub(), 0);
        std::string expected = "a\nb\n";
        if (c.fromMissing) {
            ASSERT_EQ(GetWork("bob", 2), "a\nb\n");
            Report("bob", "ND x\n");  // both items unreported: given back
            ASSERT_EQ(ReadText("data/BOB/missing.wip"), "a\nb\n");
        } else {
            std::filesystem::create_directories("data/BOB");
        }
        const std::vector<std::string> before = QueueSettings();
        FullDisk("data/BOB/.current.wip.spare");

        EXPECT_EQ(GetWork("bob", 2), "<none>");
        EXPECT_EQ(QueueSettings(), before);
        EXPECT_EQ(dlg->core.clients.Record(1).nWip, c.fromMissing ? 2 : 0);
        if (c.fromMissing) {
            EXPECT_EQ(ReadText("data/BOB/missing.wip"), "a\nb\n");
            EXPECT_FALSE(Exists("data/BOB/wasmissing.wip"));
        }

        std::filesystem::remove("data/BOB/.current.wip.spare");
        EXPECT_EQ(GetWork("bob", 2), expected);
        EXPECT_EQ(ReadText("data/BOB/current.wip"), expected);
        EXPECT_EQ(GetWork("carl", 2), "c\nd\n");
    }
}

// The settings could not be saved, so the batch's hand-out is withheld; the client's
// "missing.wip" refuses writes as well. No line may be lost: the queue goes back to where the
// saved settings say it stands.
TEST_F(DiskFailureTest, WithheldHandOutKeepsItsLinesWhenTheGiveBackFails) {
    WriteText("list.txt", "a\nb\nc\nd\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);
    std::filesystem::create_directories("data/UNA/missing.wip");
    platform::SetAtomicWriteFault([](platform::AtomicWriteStep step) { return step != platform::AtomicWriteStep::Rename; });
    EXPECT_EQ(GetWork("una", 2), "<none>");
    platform::SetAtomicWriteFault(nullptr);
    EXPECT_EQ(dlg->core.clients.Record(1).nWip, 0);
    std::filesystem::remove("data/UNA/missing.wip");

    EXPECT_EQ(GetWork("vic", 2), "a\nb\n");
    EXPECT_EQ(GetWork("una", 2), "c\nd\n");
    EXPECT_EQ(Setting("File0", "nWip"), "4");
}

// The withheld hand-out read the head file to its end and the next file became the head: the
// queue goes back to the first file at its old position, with its header.
TEST_F(DiskFailureTest, WithheldHandOutThatFinishedTheFileGivesItBack) {
    WriteText("first.abc", "ABC $a*2^5+1\n3\n5\n");
    WriteText("second.txt", "s1\ns2\n");
    WriteSettings({"first.abc", "second.txt"});
    ASSERT_NE(StartHub(), 0);
    platform::SetAtomicWriteFault([](platform::AtomicWriteStep step) { return step != platform::AtomicWriteStep::Rename; });
    EXPECT_EQ(GetWork("ida", 5), "<none>");
    platform::SetAtomicWriteFault(nullptr);
    EXPECT_EQ(FilesRow(1)[0], "first.abc");
    EXPECT_EQ(FilesRow(1)[2], "0");

    EXPECT_EQ(GetWork("jon", 5), "ABC $a*2^5+1\n3\n5\n");
    EXPECT_EQ(GetWork("ida", 5), "s1\ns2\n");
    // Both read to their end, each waiting for its two results.
    for (const char* section : {"File0", "File1"}) {
        EXPECT_EQ(Setting(section, "ReadToEnd"), "true") << section;
        EXPECT_EQ(Setting(section, "nWip"), "2") << section;
    }
}

// A client that asks again without reporting lost its reply (or the server crashed before
// sending it): the items of its last hand-out come back to it, they are not dropped.
TEST_F(DiskFailureTest, UnreportedHandOutComesBackOnAPlainRequest) {
    WriteText("list.txt", "a\nb\nc\nd\ne\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);
    ASSERT_EQ(GetWork("dora", 2), "a\nb\n");
    EXPECT_EQ(GetWork("dora", 3), "a\nb\n");
    EXPECT_EQ(Setting("File0", "nWip"), "2");
    Report("dora", "PR a\nPR b\n");
    EXPECT_EQ(Setting("File0", "nDone"), "2");
    EXPECT_EQ(Setting("File0", "nWip"), "0");
    EXPECT_EQ(ReadText("missing.wip"), "");
    EXPECT_EQ(GetWork("dora", 3), "c\nd\ne\n");
}

// Delivery is at least once: repeats of a result are taken without counting them again, and
// without disturbing the matching of the lines beside them.
TEST_F(DiskFailureTest, RepeatedResultsCountOnceAndMatchTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"the same frame resent", {"PR C_A\nPR C_B\n", "PR C_A\nPR C_B\n"}},
        {"a repeat beside a new result", {"PR C_A\n", "PR C_A\nPR C_B\n"}},
        {"a repeat inside one frame", {"PR C_A\nPR C_A\nPR C_B\n"}},
        {"a not-done resent", {"ND A\nPR B\n", "ND A\nPR B\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopHub();
        std::filesystem::remove_all("data");
        for (const char* f : {"list.txt_Composites.txt", "list.txt_Primes.log", "list.txt_SkippedWork.txt", "missing.wip"})
            std::filesystem::remove(f);
        WriteText("list.txt", "A\nB\nC\nD\n");
        WriteSettings({"list.txt"});
        ASSERT_NE(StartHub(), 0);
        ASSERT_EQ(GetWork("eve", 2), "A\nB\n");
        for (const std::string& frame : c.frames) Report("eve", frame);
        EXPECT_EQ(GetWork("eve", 2), "C\nD\n");
        EXPECT_EQ(std::stoll(Setting("File0", "nDone")) + std::stoll(Setting("File0", "nSkipped")), 2);
        EXPECT_EQ(Setting("File0", "nWip"), "2");
        EXPECT_EQ(Stats("EVE", "nWip"), "2");
        EXPECT_LE(dlg->core.clients.Record(1).nDone, 2);
    }
}

// The statistics file is written after the hand-out, so it counts the items now out.
TEST_F(DiskFailureTest, StatisticsCountTheNewHandOut) {
    WriteText("list.txt", "a\nb\nc\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);
    ASSERT_EQ(GetWork("finn", 2), "a\nb\n");
    EXPECT_EQ(Stats("FINN", "nWip"), "2");
    // b was not reported: it comes back first, and stays counted as out.
    ASSERT_EQ(Exchange("finn", "PR a\nGN 1\n", true), "b\n");
    EXPECT_EQ(Stats("FINN", "nWip"), "1");
    EXPECT_EQ(Stats("FINN", "nDone"), "1");
}

std::atomic<int> failuresLeft{0};

// Cleaning the global "missing.wip" goes through an atomic replace, the frame's first: when it
// cannot be written the frame is not answered and the listing keeps every line.
TEST_F(DiskFailureTest, GlobalMissingListingIsReplacedWholeOrNotAtAll) {
    WriteText("list.txt", "a\nb\nc\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);
    ASSERT_EQ(GetWork("gus", 2), "a\nb\n");
    Report("gus", "ND x\n");
    ASSERT_EQ(ReadText("missing.wip"), "a\nb\n");
    ASSERT_EQ(GetWork("gus", 2), "a\nb\n");

    failuresLeft = 1;
    platform::SetAtomicWriteFault(
        [](platform::AtomicWriteStep step) { return step != platform::AtomicWriteStep::Write || failuresLeft-- <= 0; });
    EXPECT_EQ(Exchange("gus", "PR a\nGN 1\n", true), "<none>");
    platform::SetAtomicWriteFault(nullptr);
    EXPECT_TRUE(Exists("data/GUS/wasmissing.wip"));
    EXPECT_EQ(ReadText("missing.wip"), "a\nb\n");
    EXPECT_EQ(Setting("File0", "nDone"), "0");

    EXPECT_EQ(Exchange("gus", "PR a\nGN 1\n", true), "b\n");
    EXPECT_EQ(ReadText("missing.wip"), "b\n");
    EXPECT_EQ(Setting("File0", "nDone"), "1");
}

// The commit went through (the old "current.wip" retired, the unreported item given back), then
// the hand-out could not be written and the disk took no rewrite either: taking the frame back
// must still leave the client's work file and its give-back as they were, so that the resent
// frame matches its results and no line is lost.
TEST_F(DiskFailureTest, FrameTakenBackOnAFullDiskKeepsItsWorkFile) {
    WriteText("list.txt", "a\nb\nc\nd\n");
    WriteSettings({"list.txt"});
    ASSERT_NE(StartHub(), 0);
    ASSERT_EQ(GetWork("hal", 2), "a\nb\n");
    FullDisk("data/HAL/.current.wip.spare");
    platform::SetAtomicWriteFault([](platform::AtomicWriteStep) { return false; });
    EXPECT_EQ(Exchange("hal", "PR C_a\nGN 2\n", true), "<none>");
    platform::SetAtomicWriteFault(nullptr);
    std::filesystem::remove("data/HAL/.current.wip.spare");
    EXPECT_EQ(ReadText("data/HAL/current.wip"), "a\nb\n");

    // b was not reported: it comes back to hal first, then the file goes on.
    EXPECT_EQ(Exchange("hal", "PR C_a\nGN 2\n", true), "b\n");
    EXPECT_EQ(Setting("File0", "nDone"), "1");
    EXPECT_EQ(Exchange("hal", "PR C_b\nGN 2\n", true), "c\nd\n");
    EXPECT_EQ(Setting("File0", "nDone"), "2");
    EXPECT_EQ(Setting("File0", "nWip"), "2");
    EXPECT_EQ(Stats("HAL", "nWip"), "2");
}
