// The simulated power cut: after Restore the folder holds exactly what the forces of the disk
// layer put on disk, never a write, a new name or a removal that no force covered.
#include "platform/PowerCut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/DeferredRelease.h"
#include "platform/DiskFile.h"
#include "platform/FileSystem.h"
#include "platform/ForceBatch.h"
#include "support/ScopedWorkDir.h"

namespace {

// Writes through plain stdio and closes without forcing anything, so the text counts as written
// but not as durable. The mode decides what is at stake in a cut: "wb" empties the file first,
// "ab" keeps what is there and adds to it. A failed ASSERT returns from this helper only, and the
// caller goes on.
void put(const std::string& path, const std::string& text, const char* mode = "wb") {
    FILE* f = std::fopen(path.c_str(), mode);
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// Writes text and forces the file (not its folder).
void putForced(const std::string& path, const std::string& text, const char* mode = "wb") {
    FILE* f = std::fopen(path.c_str(), mode);
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    // The force needs the stream still open, so it comes before fclose. Under an open ForceBatch
    // it only notes the file, and the batch can still force it after this close.
    EXPECT_TRUE(platform::ForceToDisk(f));
    std::fclose(f);
}

// The marker "<missing>" keeps a file that is gone apart from one that is there but empty, which
// gives "". The cases below expect both outcomes.
std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Case {
    // Also the source of the test's name, so two cases must still differ once everything but
    // letters and digits is dropped.
    const char* what;
    std::function<void()> act;  // runs armed, on a folder holding "old.txt" = "old" and "sub/"
    std::vector<std::pair<const char*, const char*>> expected;  // path, contents after the cut
};

class PowerCutTest : public ::testing::TestWithParam<Case> {};

TEST_P(PowerCutTest, KeepsOnlyWhatWasForced) {
    ScopedWorkDir work;
    // Neither this file nor "sub" is forced by the test, yet the cases expect "old" back. Both
    // must exist before Arm, which takes the folder as it stands as the state on disk.
    put("old.txt", "old");
    ASSERT_TRUE(platform::MakeDirectory("sub"));
    platform::PowerCut::Arm(".");
    GetParam().act();
    // The last case arrives here with its cut already made and released. Its expected "old" holds
    // only if the forces made since that first cut stay uncovered.
    platform::PowerCut::CrashNow();
    platform::PowerCut::Release();
    ASSERT_TRUE(platform::PowerCut::Restore());
    for (const auto& [path, contents] : GetParam().expected) EXPECT_EQ(get(path), contents) << path;
}

// Two separate forces decide each outcome: the file's covers its contents, the folder's covers
// names in it. For sub/new.txt, the file force alone gives "<missing>", the folder force alone
// gives "", and both give "data".
INSTANTIATE_TEST_SUITE_P(
    Steps, PowerCutTest,
    ::testing::Values(
        Case{"an append without a force is dropped", [] { put("old.txt", "+more", "ab"); }, {{"old.txt", "old"}}},
        Case{"a forced append stays", [] { putForced("old.txt", "+more", "ab"); }, {{"old.txt", "old+more"}}},
        Case{"a rewrite in place without a force is dropped", [] { put("old.txt", "new"); }, {{"old.txt", "old"}}},
        Case{"a new file whose folder was not forced is gone",
             [] { putForced("sub/new.txt", "data"); }, {{"sub/new.txt", "<missing>"}}},
        Case{"a new file in a forced folder but never forced itself is empty",
             [] {
                 put("sub/new.txt", "data");
                 EXPECT_TRUE(platform::ForceFolder("sub"));
             },
             {{"sub/new.txt", ""}}},
        Case{"a forced new file in a forced folder stays",
             [] {
                 putForced("sub/new.txt", "data");
                 EXPECT_TRUE(platform::ForceFolder("sub"));
             },
             {{"sub/new.txt", "data"}}},
        Case{"a removal whose folder was not forced is undone", [] { EXPECT_TRUE(platform::RemoveFile("old.txt")); },
             {{"old.txt", "old"}}},
        Case{"a removal in a forced folder stays",
             [] {
                 EXPECT_TRUE(platform::RemoveFile("old.txt"));
                 EXPECT_TRUE(platform::ForceFolder("."));
             },
             {{"old.txt", "<missing>"}}},
        Case{"a rename whose folder was not forced is undone",
             [] { EXPECT_TRUE(platform::RenameFile("old.txt", "moved.txt")); },
             {{"old.txt", "old"}, {"moved.txt", "<missing>"}}},
        Case{"a new folder whose parent was not forced is gone, with what it holds",
             [] {
                 // A direct mkdir goes past the disk layer, so nothing forces the parent. Forcing
                 // "fresh" covers the name f.txt inside it, but not the name "fresh" in the work
                 // folder.
                 ASSERT_EQ(mkdir("fresh", 0777), 0);
                 putForced("fresh/f.txt", "x");
                 EXPECT_TRUE(platform::ForceFolder("fresh"));
             },
             {{"fresh/f.txt", "<missing>"}}},
        Case{"a folder made through the layer stays, with what is forced in it",
             [] {
                 // The case forces neither "." nor "fresh", so MakeDirectory itself has to make
                 // each new folder's name durable. Only the innermost folder needs a force here,
                 // for the name f.txt.
                 ASSERT_TRUE(platform::MakeDirectory("fresh"));
                 ASSERT_TRUE(platform::MakeDirectory("fresh/inner"));
                 putForced("fresh/inner/f.txt", "x");
                 EXPECT_TRUE(platform::ForceFolder("fresh/inner"));
             },
             {{"fresh/inner/f.txt", "x"}}},
        Case{"an atomic write stays whole", [] { EXPECT_TRUE(platform::WriteFileAtomically("old.txt", "new")); },
             {{"old.txt", "new"}}},
        Case{"an atomic rewrite stays whole", [] { EXPECT_TRUE(platform::RewriteFileAtomically("old.txt", "new")); },
             {{"old.txt", "new"}}},
        Case{"an atomic write without a force keeps the old file",
             [] { EXPECT_TRUE(platform::WriteFileAtomically("old.txt", "new", false)); }, {{"old.txt", "old"}}},
        Case{"a batch forces what it noted when it is flushed",
             [] {
                 platform::ForceBatch batch;
                 // Inside the batch this force and the folder's are only noted; both take effect
                 // in Flush, before the test makes the cut.
                 putForced("sub/new.txt", "batched");
                 EXPECT_TRUE(platform::ForceFolder("sub"));
                 EXPECT_TRUE(batch.Flush());
             },
             {{"sub/new.txt", "batched"}}},
        Case{"a batch not yet flushed has forced nothing",
             [] {
                 auto* batch = new platform::ForceBatch;
                 putForced("old.txt", "new");
                 platform::PowerCut::CrashNow();
                 // Must come before the delete: forces after a cut are held until Release, and
                 // this one thread does both.
                 platform::PowerCut::Release();
                 delete batch;  // its forces come after the cut
             },
             {{"old.txt", "old"}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so spaces
        // and punctuation are dropped: "a forced append stays" becomes "aforcedappendstays".
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// An atomic write is three steps (the new file forced, the rename, the folder forced); only
// the last makes the new contents durable, and a thread that goes on after the cut is held
// before it can do anything the cut should have prevented.
TEST(PowerCutSteps, CrashAfterEachStepOfAnAtomicWrite) {
    // Indexed by k - 1. At k = 2 the rename has been made but its folder not forced, so the cut
    // undoes it and "old" comes back.
    const std::vector<std::string> expected = {"old", "old", "new"};
    for (unsigned k = 1; k <= expected.size(); ++k) {
        SCOPED_TRACE("crash after step " + std::to_string(k));
        ScopedWorkDir work;
        put("old.txt", "old");
        // With a step number the cut falls by itself once that many steps are done, so no CrashNow
        // is needed. The setup above comes before arming and is not counted.
        platform::PowerCut::Arm(".", k);
        bool done = false;
        // The writer needs its own thread because the cut holds it, while this thread must stay
        // free to call Release.
        std::thread writer([&] {
            platform::WriteFileAtomically("old.txt", "new");
            put("after.txt", "x");
            // Without the cut this force would make the name after.txt durable; it is what gives
            // the "<missing>" check below its meaning.
            platform::ForceFolder(".");
            done = true;
        });
        while (!platform::PowerCut::Crashed()) std::this_thread::yield();
        // Read before Release, while the writer is held, so the count cannot move past k.
        EXPECT_EQ(platform::PowerCut::Steps(), k);
        platform::PowerCut::Release();
        // The join comes before Restore so that the writer is no longer changing the folder while
        // it is put back. It also orders the write to the plain bool done before the read below.
        writer.join();
        EXPECT_TRUE(done);
        ASSERT_TRUE(platform::PowerCut::Restore());
        EXPECT_EQ(get("old.txt"), expected[k - 1]);
        EXPECT_EQ(get("after.txt"), "<missing>");
    }
}

TEST(PowerCutSteps, OffCountsNothing) {
    ScopedWorkDir work;
    EXPECT_TRUE(platform::WriteFileAtomically("a.txt", "a"));
    // The atomic write above ran before arming, so its three steps must not show in the count.
    platform::PowerCut::Arm(".");
    EXPECT_EQ(platform::PowerCut::Steps(), 0u);
    platform::PowerCut::Disarm();
    EXPECT_TRUE(platform::WriteFileAtomically("a.txt", "b"));
    // Still zero after a second atomic write: Disarm stopped the counting, while the write itself
    // went through as usual.
    EXPECT_EQ(platform::PowerCut::Steps(), 0u);
    EXPECT_EQ(get("a.txt"), "b");
}

}  // namespace
