// The process layer: lexical full paths, Windows-style argument splitting, programs started
// without a shell and without our descriptors, and shell statuses decoded.
#include "platform/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/ScopedWorkDir.h"

namespace {

TEST(FullPath, LexicalAgainstTheCurrentDirectory) {
    ScopedWorkDir dir;
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string path;
        std::string full;
    } cases[] = {
        {"prog", cwd + "/prog"},
        {"./a/../b//c/.", cwd + "/b/c"},
        {"", cwd},
        {"/x/../../y", "/y"},
        {"/", "/"},
        {"/usr//bin/./env", "/usr/bin/env"},
    };
    for (const auto& c : cases) {
        std::string full;
        EXPECT_TRUE(platform::FullPath(c.path.c_str(), full)) << c.path;
        EXPECT_EQ(full, c.full) << c.path;
    }
    std::string full = "kept";
    EXPECT_TRUE(platform::FullPath(("/" + std::string(1022, 'a')).c_str(), full)) << "1023 + NUL fits";
    EXPECT_FALSE(platform::FullPath(("/" + std::string(1023, 'a')).c_str(), full));
    EXPECT_EQ(full.size(), 1023u) << "a failure leaves the output alone";
}

TEST(SplitCommandArguments, WindowsRules) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a\tb  ", {"a", "b"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"d\\\"e", {"d\"e"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"a\\b\\\\c", {"a\\b\\\\c"}},
        {"x\"\"y", {"xy"}},
        {"\"\"", {""}},
        {"\"open", {"open"}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandArguments(c.text), c.args) << c.text;
}

TEST(SpawnProgram, StartsWithoutAShellAndWithoutOurDescriptors) {
    ScopedWorkDir dir;
    // An inheritable descriptor at a number nobody else uses.
    const int opened = open("held.txt", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(opened, 0);
    const int fd = dup2(opened, 57);
    close(opened);
    ASSERT_EQ(fd, 57);
    EXPECT_TRUE(platform::SpawnProgram("/bin/sh", {"-c", "ls /proc/$$/fd > fds.txt"}, platform::kWaitForever));
    close(fd);
    std::ifstream in("fds.txt");
    std::vector<std::string> fds;
    for (std::string line; std::getline(in, line);) fds.push_back(line);
    EXPECT_FALSE(fds.empty());
    for (const std::string& f : fds) EXPECT_NE(std::stoi(f), fd) << "our descriptor was inherited";

    EXPECT_FALSE(platform::SpawnProgram(dir.File("missing"), {}, platform::kWaitForever));
    EXPECT_FALSE(platform::SpawnProgram(dir.Path().string(), {}, platform::kWaitForever)) << "a directory";
}

TEST(SpawnProgram, ABoundedWaitReturnsWhileTheProgramRuns) {
    ScopedWorkDir dir;
    EXPECT_TRUE(platform::SpawnProgram("/bin/sh", {"-c", "sleep 0.3; touch done"}, 20));
    EXPECT_FALSE(std::filesystem::exists("done"));
    EXPECT_TRUE(platform::SpawnProgram("/bin/sh", {"-c", "touch now"}, 10000));
    EXPECT_TRUE(std::filesystem::exists("now"));
}

TEST(RunShellCommand, DecodesTheWaitStatus) {
    EXPECT_EQ(platform::RunShellCommand("true"), 0);
    EXPECT_EQ(platform::RunShellCommand("exit 3"), 3);
    EXPECT_EQ(platform::RunShellCommand("kill -9 $$"), 128 + 9);
}

}  // namespace
