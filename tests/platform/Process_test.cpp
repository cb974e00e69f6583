// Starting a program without a shell, and the search-path lookup that finds it.
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "platform/FileSystem.h"
#include "support/ScopedWorkDir.h"

namespace {

// Sets PATH for one test and puts the old value back.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

int ExitStatus(int pid) {
    int status = -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Process, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
    ScopedWorkDir work;
    const std::string touch = platform::SearchPath("touch");
    ASSERT_NE(touch, "");
    // A shell would split this name at the blank and run what follows the semicolon.
    const int pid = platform::StartProgram(touch, {"a b;touch c"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExitStatus(pid), 0);
    EXPECT_TRUE(platform::IsRegularFile("a b;touch c"));
    EXPECT_FALSE(platform::PathExists("a"));
    EXPECT_FALSE(platform::PathExists("c"));

    EXPECT_EQ(platform::StartProgram(work.File("no-such-program"), {}), -1);
}

TEST(Process, SearchPathTakesTheFirstFolderThatHoldsTheName) {
    ScopedWorkDir work;
    platform::MakeDirectory("one");
    platform::MakeDirectory("two");
    std::ofstream("two/tool.exe") << "";
    std::ofstream("one/both") << "";
    std::ofstream("two/both") << "";
    std::ofstream("here") << "";
    const std::string one = work.File("one"), two = work.File("two");

    ScopedPath path(one + "::" + two);
    EXPECT_EQ(platform::SearchPath("tool.exe"), two + "/tool.exe");
    EXPECT_EQ(platform::SearchPath("both"), one + "/both");
    EXPECT_EQ(platform::SearchPath("here"), "./here");  // the empty entry is the working folder
    EXPECT_EQ(platform::SearchPath("absent"), "");
    EXPECT_EQ(platform::SearchPath(std::string(600, 'x')), "");
}

}  // namespace
