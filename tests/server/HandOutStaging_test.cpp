// The start-up recovery of staged hand-outs, for each moment a crash can leave them: staged
// but not saved (dropped), saved but not renamed (completed), and half renamed (completed).
#include "server/HandOutStaging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/ScopedWorkDir.h"

namespace {

// The marker keeps an absent file apart from an empty one in a failed comparison.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The queue as saved: list.txt stands at offset 100.
bool savedAt100(const std::string& fileName, const handoutstaging::Position& pos) {
    // Answers whether the saved queue already counts a chunk as handed out. With the queue at 100,
    // a chunk ending at 140 is not covered and must be dropped, while one ending at 100 is. A
    // chunk that reached the end of the file is not covered either.
    return fileName == "list.txt" && !pos.end && pos.offset <= 100;
}

TEST(HandOutStaging, RecoveryCompletesWhatTheSavedQueueCoversAndDropsTheRest) {
    ScopedWorkDir work;
    const struct {
        const char* what;
        int64_t offset;     // where the staged chunk left the file
        bool nameRenamed;   // the crash came after the name's rename
        std::string wip;    // "current.wip" after recovery
        std::string fname;  // "current.FName" after recovery
    } cases[] = {
        {"staged, the save did not happen", 140, false, "old\n", "older.txt\n"},
        {"saved, nothing renamed yet", 100, false, "new\n", "list.txt\n"},
        {"saved, the name already renamed", 100, true, "new\n", "list.txt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("data");
        std::filesystem::create_directories("data/ALICE");
        // An earlier hand-out is in place, so recovery must leave either the old pair or the new
        // pair, never a mixture.
        write("data/ALICE/current.wip", "old\n");
        write("data/ALICE/current.FName", "older.txt\n");
        // The position travels in the name of the pending file; that is how Recover can pass it to
        // the callback after a restart.
        const std::string pending = handoutstaging::PendingWipPath("data/ALICE", {false, c.offset});
        write(pending, "new\n");
        ASSERT_TRUE(handoutstaging::Stage("data/ALICE", pending, "list.txt"));
        // Does by hand the first of the two renames, so that only the work file is still pending.
        if (c.nameRenamed)
            std::filesystem::rename("data/ALICE/current.FName.pending", "data/ALICE/current.FName");

        handoutstaging::Recover("data", savedAt100);
        EXPECT_EQ(read("data/ALICE/current.wip"), c.wip);
        EXPECT_EQ(read("data/ALICE/current.FName"), c.fname);
        // Only current.wip and current.FName may remain, so a leftover pending file would raise
        // the count to 3.
        size_t left = 0;
        for (const auto& entry : std::filesystem::directory_iterator("data/ALICE"))
            left += entry.path().filename().string().rfind("current.", 0) == 0;
        EXPECT_EQ(left, 2u) << "no pending file is left";
    }
}

TEST(HandOutStaging, AChunkThatReachedTheEndIsNamedSo) {
    ScopedWorkDir work;
    std::filesystem::create_directories("data/BOB");
    const std::string pending = handoutstaging::PendingWipPath("data/BOB", {true, 0});
    EXPECT_EQ(pending, "data/BOB/current.wip.end");
    write(pending, "x\n");
    ASSERT_TRUE(handoutstaging::Stage("data/BOB", pending, "list.txt"));
    bool sawEnd = false;
    // Accepts whatever is staged and notes the position it was given. There is no earlier
    // current.wip here, so completion must also work for a client's first hand-out.
    handoutstaging::Recover("data", [&](const std::string&, const handoutstaging::Position& pos) {
        sawEnd = pos.end;
        return true;
    });
    EXPECT_TRUE(sawEnd);
    EXPECT_EQ(read("data/BOB/current.wip"), "x\n");
}

// Given-back items handed out again: "missing.wip" loses them only when the hand-out is
// completed, so every moment of a crash leaves each item somewhere (twice at worst).
TEST(HandOutStaging, GivenBackItemsAreInOneOfTheFilesWhereverACrashComes) {
    ScopedWorkDir work;
    const struct {
        const char* what;
        int renamesDone;      // of Complete's steps: current.wip, then missing.wip
        std::string wip;      // after recovery
        std::string missing;  // after recovery
    } cases[] = {
        {"staged only", 0, "old\n", "a\nb\nc\n"},
        {"current.wip in place", 1, "a\nb\n", "a\nb\nc\n"},
        {"both in place", 2, "a\nb\n", "c\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("data");
        std::filesystem::create_directories("data/CY");
        write("data/CY/current.wip", "old\n");
        write("data/CY/missing.wip", "a\nb\nc\n");
        const std::string pending = handoutstaging::PendingMissingWipPath("data/CY");
        write(pending, "a\nb\n");
        ASSERT_TRUE(handoutstaging::StageMissing("data/CY", pending, {"c"}));
        EXPECT_EQ(read("data/CY/missing.wip"), "a\nb\nc\n") << "untouched until completed";
        if (c.renamesDone >= 1) std::filesystem::rename(pending, "data/CY/current.wip");
        if (c.renamesDone >= 2) std::filesystem::rename("data/CY/missing.wip.pending", "data/CY/missing.wip");

        handoutstaging::Recover("data", savedAt100);
        EXPECT_EQ(read("data/CY/current.wip"), c.wip);
        EXPECT_EQ(read("data/CY/missing.wip"), c.missing);
        EXPECT_EQ(read("data/CY/missing.wip.pending"), "<missing>");
        EXPECT_EQ(read(pending), "<missing>");
    }

    // Completed whole: the rest stays given back, the marker says where the items came from;
    // with nothing left the client's "missing.wip" goes.
    for (const bool rest : {true, false}) {
        std::filesystem::remove_all("data");
        std::filesystem::create_directories("data/CY");
        write("data/CY/missing.wip", rest ? "a\nc\n" : "a\n");
        const std::string pending = handoutstaging::PendingMissingWipPath("data/CY");
        write(pending, "a\n");
        ASSERT_TRUE(handoutstaging::StageMissing("data/CY", pending, rest ? std::vector<std::string>{"c"}
                                                                          : std::vector<std::string>{}));
        handoutstaging::Complete("data/CY", pending);
        EXPECT_EQ(read("data/CY/current.wip"), "a\n");
        EXPECT_EQ(read("data/CY/missing.wip"), rest ? "c\n" : "<missing>");
        EXPECT_EQ(read("data/CY/wasmissing.wip"), "");
        EXPECT_EQ(read("data/CY/missing.wip.pending"), "<missing>");
    }
}

}  // namespace
