// Removing and replacing files with their space freed by the helper thread: the names change
// exactly as std::remove and std::rename change them, every descriptor the helper is given is
// closed, and it never holds more than its bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DeferredRelease.h"
#include "platform/DiskFile.h"
#include "support/ScopedWorkDir.h"

namespace {

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read(const std::string& path) {
    std::string text;
    return platform::ReadWholeFile(path, text) ? text : "<missing>";
}

size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(DeferredRelease, NamesChangeAsRemoveAndRenameChangeThem) {
    ScopedWorkDir dir;
    platform::WaitForReleases();
    const size_t before = openDescriptors();

    write("a", "a\n");
    EXPECT_TRUE(platform::RemoveFile("a"));
    EXPECT_FALSE(std::filesystem::exists("a"));
    EXPECT_FALSE(platform::RemoveFile("a"));

    // A link goes, not the file behind it; an empty folder goes as std::remove takes it.
    write("target", "t\n");
    std::filesystem::create_symlink("target", "link");
    EXPECT_TRUE(platform::RemoveFile("link"));
    EXPECT_FALSE(std::filesystem::is_symlink("link"));
    EXPECT_EQ(read("target"), "t\n");
    std::filesystem::create_directory("folder");
    EXPECT_TRUE(platform::RemoveFile("folder"));
    EXPECT_FALSE(std::filesystem::exists("folder"));

    write("new", "new\n");
    write("old", "old\n");
    EXPECT_TRUE(platform::RenameFile("new", "old"));
    EXPECT_EQ(read("old"), "new\n");
    EXPECT_FALSE(std::filesystem::exists("new"));
    EXPECT_TRUE(platform::RenameFile("old", "fresh"));  // nothing replaced
    EXPECT_EQ(read("fresh"), "new\n");
    EXPECT_FALSE(platform::RenameFile("absent", "fresh"));
    EXPECT_EQ(read("fresh"), "new\n");

    platform::WaitForReleases();
    EXPECT_EQ(platform::PendingReleases(), 0u);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(DeferredRelease, HoldsAtMostItsBoundAndClosesEverything) {
    ScopedWorkDir dir;
    write("file", std::string(100000, 'x'));
    std::vector<int> handed;
    for (int i = 0; i < 200; ++i) {
        const int fd = open("file", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        handed.push_back(fd);
        platform::ReleaseLater(fd);
        EXPECT_LE(platform::PendingReleases(), 32u);
    }
    platform::WaitForReleases();
    for (int fd : handed) {
        errno = 0;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

}  // namespace
