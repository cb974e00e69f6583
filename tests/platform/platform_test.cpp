// The platform layer's promises: monotonic time, library-name mapping, atomic file
// replacement and rewrite that never lose the old file, and re-entrant locking.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/DiskFile.h"
#include "platform/RecursiveLock.h"
#include "platform/SharedLibrary.h"

namespace {

std::string tempFolder() {
    char tmpl[] = "/tmp/qorv_platform_XXXXXX";
    return mkdtemp(tmpl);
}

TEST(Clock, MonotonicAndInjectable) {
    uint64_t a = platform::NowMs();
    platform::SleepMs(20);
    EXPECT_GE(platform::NowMs() - a, 19u);

    struct Fixed : platform::Clock {
        uint64_t now = 1000;
        uint64_t NowMs() const override { return now; }
        void SleepMs(uint32_t ms) override { now += ms; }
    } fake;
    platform::SetCurrentClock(&fake);
    platform::SleepMs(5000);
    EXPECT_EQ(platform::NowMs(), 6000u);
    platform::SetCurrentClock(nullptr);
    EXPECT_NE(platform::NowMs(), 6000u);
}

TEST(SharedLibrary, MapsWindowsNamesAndBindsRealLibraries) {
    EXPECT_EQ(platform::LinuxLibraryName("zlib1.dll"), "libz.so.1");
    EXPECT_EQ(platform::LinuxLibraryName("libgmp-3.dll"), "libgmp.so.10");
    EXPECT_EQ(platform::LinuxLibraryName("other.so"), "other.so");

    platform::SharedLibrary z;
    ASSERT_TRUE(z.Open("zlib1.dll"));
    EXPECT_NE(z.Symbol("inflateInit_"), nullptr);
    EXPECT_EQ(z.Symbol("no_such_symbol_here"), nullptr);

    platform::SetLibraryOverride("zlib1.dll", "/nonexistent/libz.so");
    platform::SharedLibrary missing;
    EXPECT_FALSE(missing.Open("zlib1.dll"));
    EXPECT_EQ(missing.Symbol("inflate"), nullptr);
    platform::ClearLibraryOverrides();
    EXPECT_EQ(platform::LinuxLibraryName("zlib1.dll"), "libz.so.1");
}

// Each step of a replace failing in turn: the old file is still there, whole; with
// filesBeside set, that many files are in the folder afterwards.
using AtomicWriter = bool (*)(const std::string& path, const std::string& contents, bool force);
void expectOldFileWhicheverStepFails(const std::string& dir, AtomicWriter writer, size_t filesBeside) {
    static platform::AtomicWriteStep failing;
    std::string path = dir + "/s.ini";
    ASSERT_TRUE(writer(path, "old\n", true));
    for (platform::AtomicWriteStep step :
         {platform::AtomicWriteStep::Write, platform::AtomicWriteStep::Sync, platform::AtomicWriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        failing = step;
        platform::SetAtomicWriteFault([](platform::AtomicWriteStep s) { return s != failing; });
        EXPECT_FALSE(writer(path, "new and longer\n", true));
        platform::SetAtomicWriteFault(nullptr);
        std::string got;
        ASSERT_TRUE(platform::ReadWholeFile(path, got));
        EXPECT_EQ(got, "old\n");
        if (filesBeside == 0) continue;
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
        EXPECT_EQ(files, filesBeside);
    }
}

// No temporary file is left beside the old one.
TEST(DiskFile, AtomicReplaceKeepsTheOldFileWhicheverStepFails) {
    std::string dir = tempFolder();
    expectOldFileWhicheverStepFails(dir, platform::WriteFileAtomically, 1);
    std::filesystem::remove_all(dir);
}

TEST(DiskFile, AtomicReplaceKeepsTheModeAndWritesThroughALink) {
    std::string dir = tempFolder();
    std::string path = dir + "/qorv.ini";
    ASSERT_TRUE(platform::WriteFileAtomically(path, "a\n"));
    chmod(path.c_str(), 0600);
    ASSERT_TRUE(platform::WriteFileAtomically(path, "b\n"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A relative link, and a link to a link: the links stay, the file behind them changes.
    std::filesystem::create_directory(dir + "/real");
    ASSERT_TRUE(platform::WriteFileAtomically(dir + "/real/target.ini", "t\n"));
    chmod((dir + "/real/target.ini").c_str(), 0640);
    std::filesystem::create_symlink("real/target.ini", dir + "/link.ini");
    std::filesystem::create_symlink(dir + "/link.ini", dir + "/link2.ini");
    ASSERT_TRUE(platform::WriteFileAtomically(dir + "/link2.ini", "through\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link2.ini"));
    std::string got;
    ASSERT_TRUE(platform::ReadWholeFile(dir + "/real/target.ini", got));
    EXPECT_EQ(got, "through\n");
    ASSERT_EQ(stat((dir + "/real/target.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A link to a file not there yet creates that file.
    std::filesystem::create_symlink("real/new.ini", dir + "/dangling.ini");
    ASSERT_TRUE(platform::WriteFileAtomically(dir + "/dangling.ini", "n\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/dangling.ini"));
    ASSERT_TRUE(platform::ReadWholeFile(dir + "/real/new.ini", got));
    EXPECT_EQ(got, "n\n");
    std::filesystem::remove_all(dir);
}

TEST(DiskFile, AtomicReplaceKeepsOldFileOnFailure) {
    std::string dir = tempFolder();
    std::string path = dir + "/a.ini";
    ASSERT_TRUE(platform::WriteFileAtomically(path, "one\n"));
    ASSERT_TRUE(platform::WriteFileAtomically(path, "two\n"));
    std::string got;
    ASSERT_TRUE(platform::ReadWholeFile(path, got));
    EXPECT_EQ(got, "two\n");

    // A folder that cannot take the temporary file: the write fails, the file stays.
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0500);
        EXPECT_FALSE(platform::WriteFileAtomically(path, "three\n"));
        chmod(dir.c_str(), 0700);
        ASSERT_TRUE(platform::ReadWholeFile(path, got));
        EXPECT_EQ(got, "two\n");
    }
    EXPECT_FALSE(platform::WriteFileAtomically(dir + "/no/such/folder/x", "x"));
    EXPECT_FALSE(platform::ReadWholeFile(dir + "/missing", got));
    EXPECT_FALSE(platform::ReadWholeFile(dir, got));  // a folder is a read error, not an empty file
    std::system(("rm -rf " + dir).c_str());
}

// The rewrite through a spare: the spare may keep what a failed step wrote, and the next
// rewrite succeeds with it.
TEST(DiskFile, RewriteKeepsTheOldFileWhicheverStepFails) {
    std::string dir = tempFolder();
    expectOldFileWhicheverStepFails(dir, platform::RewriteFileAtomically, 0);
    std::string path = dir + "/s.ini";
    ASSERT_TRUE(platform::RewriteFileAtomically(path, "new\n", false));
    std::string got;
    ASSERT_TRUE(platform::ReadWholeFile(path, got));
    EXPECT_EQ(got, "new\n");
    std::filesystem::remove_all(dir);
}

TEST(DiskFile, RewriteSwapsWithItsSpareKeepingTheModeAndLinks) {
    std::string dir = tempFolder();
    std::string path = dir + "/clientstats.ini";
    auto inode = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    std::string got;
    // The first write leaves no spare; later ones keep the previous contents in it, and swap
    // the same two files instead of making a new one each time.
    ASSERT_TRUE(platform::RewriteFileAtomically(path, "Score=1\n"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/.clientstats.ini.spare"));
    ASSERT_TRUE(platform::RewriteFileAtomically(path, "Score=22\n"));
    ASSERT_TRUE(platform::ReadWholeFile(dir + "/.clientstats.ini.spare", got));
    EXPECT_EQ(got, "Score=1\n");
    const ino_t a = inode(path), b = inode(dir + "/.clientstats.ini.spare");
    ASSERT_TRUE(platform::RewriteFileAtomically(path, "Score=3\n", false));
    EXPECT_EQ(inode(path), b);
    EXPECT_EQ(inode(dir + "/.clientstats.ini.spare"), a);
    ASSERT_TRUE(platform::ReadWholeFile(path, got));
    EXPECT_EQ(got, "Score=3\n");  // shorter than the spare held: no old tail

    chmod(path.c_str(), 0600);
    ASSERT_TRUE(platform::RewriteFileAtomically(path, "Score=4\n"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Through a link: the link stays, the file behind it changes, its spare lies beside it.
    std::filesystem::create_directory(dir + "/real");
    ASSERT_TRUE(platform::RewriteFileAtomically(dir + "/real/target.ini", "t\n"));
    std::filesystem::create_symlink("real/target.ini", dir + "/link.ini");
    ASSERT_TRUE(platform::RewriteFileAtomically(dir + "/link.ini", "through\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.ini"));
    ASSERT_TRUE(platform::ReadWholeFile(dir + "/real/target.ini", got));
    EXPECT_EQ(got, "through\n");
    EXPECT_TRUE(std::filesystem::exists(dir + "/real/.target.ini.spare"));

    // A link planted under the spare's name is never written through.
    std::string victim = dir + "/victim";
    ASSERT_TRUE(platform::WriteFileAtomically(victim, "keep\n"));
    std::filesystem::remove(dir + "/.clientstats.ini.spare");
    std::filesystem::create_symlink(victim, dir + "/.clientstats.ini.spare");
    ASSERT_TRUE(platform::RewriteFileAtomically(path, "Score=5\n"));
    ASSERT_TRUE(platform::ReadWholeFile(victim, got));
    EXPECT_EQ(got, "keep\n");
    ASSERT_TRUE(platform::ReadWholeFile(path, got));
    EXPECT_EQ(got, "Score=5\n");
    std::filesystem::remove_all(dir);
}

TEST(DiskFile, TextModeViewFoldsOnlyCrLf) {
    EXPECT_EQ(platform::TextModeView("a\r\nb\rc\n\r\n\r"), "a\nb\rc\n\n\r");
}

TEST(RecursiveLock, SameThreadReentersOtherThreadWaits) {
    platform::RecursiveLock lock;
    lock.Enter();
    lock.Enter();
    bool other = true;
    std::thread t([&] { other = lock.try_lock(); if (other) lock.unlock(); });
    t.join();
    EXPECT_FALSE(other);
    lock.Leave();
    lock.Leave();
    std::thread t2([&] { other = lock.try_lock(); if (other) lock.unlock(); });
    t2.join();
    EXPECT_TRUE(other);
}

}  // namespace
