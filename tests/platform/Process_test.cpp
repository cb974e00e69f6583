// The process layer: starting a program without a shell and without our descriptors, waiting
// for it, shell statuses decoded, the search-path lookup, lexical full paths and Windows-style
// argument splitting.
#include "platform/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "support/ScopedWorkDir.h"

namespace {

// Sets PATH for one test and puts the old value back.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        // getenv points into the environment, which setenv may change, so the old value is copied
        // into a string before PATH is replaced.
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// Waits for the child and reaps it. Exit codes run from 0 to 255, so -1 cannot be mistaken for
// one: it stands for a failed wait or a program ended by a signal.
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
    // Has to stop the test on failure, because waitpid with -1 or 0 would wait for some other
    // child instead of this one.
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExitStatus(pid), 0);
    EXPECT_TRUE(platform::IsRegularFile("a b;touch c"));
    EXPECT_FALSE(platform::PathExists("a"));
    EXPECT_FALSE(platform::PathExists("c"));

    // A program that is not there is reported by the start itself, not by the exit status of a
    // child.
    EXPECT_EQ(platform::StartProgram(work.File("no-such-program"), {}), -1);
}

TEST(Process, SearchPathTakesTheFirstFolderThatHoldsTheName) {
    ScopedWorkDir work;
    platform::MakeDirectory("one");
    platform::MakeDirectory("two");
    // These files are empty and created without execute permission, so the lookup is tested on the
    // presence of a name alone.
    std::ofstream("two/tool.exe") << "";
    std::ofstream("one/both") << "";
    std::ofstream("two/both") << "";
    std::ofstream("here") << "";
    const std::string one = work.File("one"), two = work.File("two");

    // The doubled colon makes three entries: "one", an empty one and "two". "both" lies in the
    // first and the last, so the order decides its result.
    ScopedPath path(one + "::" + two);
    EXPECT_EQ(platform::SearchPath("tool.exe"), two + "/tool.exe");
    EXPECT_EQ(platform::SearchPath("both"), one + "/both");
    EXPECT_EQ(platform::SearchPath("here"), "./here");  // the empty entry is the working folder
    EXPECT_EQ(platform::SearchPath("absent"), "");
    EXPECT_EQ(platform::SearchPath(std::string(600, 'x')), "");
}


TEST(FullPath, LexicalAgainstTheCurrentDirectory) {
    ScopedWorkDir dir;
    const std::string cwd = std::filesystem::current_path().string();
    // None of these names is created, so the result must come from the text alone. In
    // "./a/../b//c/." the dots and the empty part drop out and ".." takes back "a", leaving
    // "/b/c". In "/x/../../y" the second ".." is already at the root and stays there.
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
    // The slash and 1022 letters make 1023 characters, 1024 with the NUL. One letter more, on the
    // next line, is refused.
    EXPECT_TRUE(platform::FullPath(("/" + std::string(1022, 'a')).c_str(), full)) << "1023 + NUL fits";
    EXPECT_FALSE(platform::FullPath(("/" + std::string(1023, 'a')).c_str(), full));
    EXPECT_EQ(full.size(), 1023u) << "a failure leaves the output alone";
}

TEST(SplitCommandArguments, WindowsRules) {
    // Backslashes count only in front of a quote, where each pair gives one. Without the C escapes
    // the fifth text is a\\"b c": two backslashes give one and the quote opens a quoted part. The
    // sixth is a\\\"b: the third backslash makes the quote an ordinary character. An empty pair of
    // quotes still yields an argument, while empty text yields none.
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
    // dup2 leaves close-on-exec off in the copy, so the descriptor would pass through an exec
    // unless the start keeps it back.
    const int fd = dup2(opened, 57);
    close(opened);
    ASSERT_EQ(fd, 57);
    // The shell replaces $$ with its own process number, so the listing shows what the shell
    // holds. Waiting for the end means the list is complete before it is read.
    EXPECT_TRUE(platform::SpawnProgram("/bin/sh", {"-c", "ls /proc/$$/fd > fds.txt"}, platform::kWaitForever));
    close(fd);
    std::ifstream in("fds.txt");
    std::vector<std::string> fds;
    for (std::string line; std::getline(in, line);) fds.push_back(line);
    // Without this an empty listing would let the loop below pass with nothing checked.
    EXPECT_FALSE(fds.empty());
    for (const std::string& f : fds) EXPECT_NE(std::stoi(f), fd) << "our descriptor was inherited";

    EXPECT_FALSE(platform::SpawnProgram(dir.File("missing"), {}, platform::kWaitForever));
    EXPECT_FALSE(platform::SpawnProgram(dir.Path().string(), {}, platform::kWaitForever)) << "a directory";
}

TEST(SpawnProgram, ABoundedWaitReturnsWhileTheProgramRuns) {
    ScopedWorkDir dir;
    // The wait of 20 runs out during the 0.3 second sleep and still counts as success: true tells
    // that the program started, not that it finished.
    EXPECT_TRUE(platform::SpawnProgram("/bin/sh", {"-c", "sleep 0.3; touch done"}, 20));
    EXPECT_FALSE(std::filesystem::exists("done"));
    EXPECT_TRUE(platform::SpawnProgram("/bin/sh", {"-c", "touch now"}, 10000));
    EXPECT_TRUE(std::filesystem::exists("now"));
}

// A normal exit gives its code and a signal gives 128 plus its number, here 137. The undecoded
// wait status of "exit 3" would be 768 on Linux.
TEST(RunShellCommand, DecodesTheWaitStatus) {
    EXPECT_EQ(platform::RunShellCommand("true"), 0);
    EXPECT_EQ(platform::RunShellCommand("exit 3"), 3);
    EXPECT_EQ(platform::RunShellCommand("kill -9 $$"), 128 + 9);
}

}  // namespace
