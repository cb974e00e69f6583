// Group commit of forced writes: a batch forces what it noted once, reports a force that
// failed, lets go of every descriptor it took, and a forced replacement made while it is open
// is never ahead of it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/DiskFile.h"
#include "platform/ForceBatch.h"
#include "support/Numbered.h"
#include "support/ScopedWorkDir.h"

namespace {

size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A stream with a line written and forced (noted, under a batch).
FILE* forcedLine(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "a");
    std::fputs("line\n", f);
    EXPECT_TRUE(platform::ForceToDisk(f));
    return f;
}

TEST(ForceBatch, AFileNotedManyTimesHoldsOneDescriptorAndAllAreLetGo) {
    ScopedWorkDir dir;
    const size_t before = openDescriptors();
    {
        platform::ForceBatch batch;
        ASSERT_EQ(platform::ForceBatch::Current(), &batch);
        // The same log forced by every request of a large batch, and files forced and closed.
        FILE* log = std::fopen("log.txt", "a");
        for (int i = 0; i < 500; ++i) {
            std::fputs("result\n", log);
            ASSERT_TRUE(platform::ForceToDisk(log));
        }
        EXPECT_LE(openDescriptors(), before + 2);
        for (int i = 0; i < 20; ++i) std::fclose(forcedLine(Numbered("f", i)));
        ASSERT_TRUE(platform::ForceFolder("."));
        batch.Start();
        // Noted after the start: forced by the same Flush.
        std::fputs("late\n", log);
        ASSERT_TRUE(platform::ForceToDisk(log));
        EXPECT_TRUE(batch.Flush());
        std::fclose(log);
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_TRUE(batch.Flush());  // nothing left
    }
    EXPECT_EQ(platform::ForceBatch::Current(), nullptr);
}

TEST(ForceBatch, AFailedForceIsReportedAndStopsAForcedReplacement) {
    ScopedWorkDir dir;
    ASSERT_TRUE(platform::WriteFileAtomically("settings.ini", "old\n"));
    using Writer = bool (*)(const std::string&, const std::string&, bool);
    for (Writer write : {Writer{platform::WriteFileAtomically}, Writer{platform::RewriteFileAtomically}}) {
        for (bool started : {false, true}) {
            SCOPED_TRACE(started);
            platform::ForceBatch batch;
            std::fclose(forcedLine("staged"));
            platform::ForceFolder("no/such/folder");
            if (started) batch.Start();
            // The replacement would name writes that did not reach the disk: it is not made.
            EXPECT_FALSE(write("settings.ini", "new\n", true));
            std::string got;
            ASSERT_TRUE(platform::ReadWholeFile("settings.ini", got));
            EXPECT_EQ(got, "old\n");
            // The failure was reported once; the batch goes on.
            EXPECT_TRUE(batch.Flush());
            EXPECT_TRUE(write("settings.ini", "new\n", true));
            ASSERT_TRUE(platform::ReadWholeFile("settings.ini", got));
            EXPECT_EQ(got, "new\n");
            ASSERT_TRUE(write("settings.ini", "old\n", true));
        }
    }
    platform::ForceBatch batch;
    platform::ForceFolder("no/such/folder");
    EXPECT_FALSE(batch.Flush());
}

TEST(ForceBatch, BatchesOfSeveralThreadsAllComplete) {
    ScopedWorkDir dir;
    std::vector<std::thread> threads;
    std::atomic<int> flushed{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &flushed] {
            for (int round = 0; round < 20; ++round) {
                platform::ForceBatch batch;
                for (int i = 0; i < 3; ++i) std::fclose(forcedLine(Numbered(Numbered("t", t).append("_").c_str(), i)));
                if (round % 2) batch.Start();
                if (batch.Flush()) ++flushed;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(flushed, 80);
}

}  // namespace
