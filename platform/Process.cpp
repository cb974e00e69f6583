// posix_spawn with waitpid, std::system with the wait status decoded, the PATH walk and the
// lexical full path.
#include "platform/Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Clock.h"

// POSIX leaves this declaration to the program; StartProgram passes it on as the child's
// environment.
extern char** environ;

namespace platform {
namespace {

// The current directory, or empty when it cannot be read.
std::string CurrentDirectory() {
    // kFullPathSize is a first guess here, not a limit: ERANGE doubles the buffer until the path
    // fits.
    std::vector<char> buf(kFullPathSize);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
}

// Polling step of a wait with a limit.
constexpr uint32_t kPollMs = 10;

// Waits for pid to end, at most waitMs unless that is kWaitForever.
void WaitFor(pid_t pid, uint32_t waitMs) {
    int status = 0;
    if (waitMs == kWaitForever) {
        // A signal handler can interrupt the wait, which is then repeated; another error, such as
        // ECHILD, ends it.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    const uint64_t start = NowMs();
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return;
        // Tested after the poll, so a child that ended during the last sleep is still reaped. The
        // wait can overrun by about one step: a limit of 25 ms ends near 30 ms.
        if (NowMs() - start >= waitMs) return;
        SleepMs(kPollMs);
    }
}

}  // namespace

bool FullPath(const char* path, std::string& out) {
    std::string joined = path ? path : "";
    if (joined.empty() || joined[0] != '/') {
        std::string cwd = CurrentDirectory();
        if (cwd.empty()) return false;
        joined = cwd + "/" + joined;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    // An empty part comes from a leading, doubled or trailing '/' and is dropped: "/a//b/../c/"
    // leaves a and c, giving "/a/c".
    while (pos <= joined.size()) {
        size_t slash = joined.find('/', pos);
        if (slash == std::string::npos) slash = joined.size();
        std::string part = joined.substr(pos, slash - pos);
        if (part == "..") {
            // ".." at the root stays at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    if (result.empty()) result.push_back('/');
    // The longest accepted path has 1023 characters, leaving one byte for the NUL; on failure out
    // is not touched.
    if (result.size() + 1 > kFullPathSize) return false;
    out = result;
    return true;
}

std::vector<std::string> SplitCommandArguments(const char* text) {
    std::vector<std::string> args;
    if (!text) return args;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        // Quotes toggle grouping without ending the argument, so a"b c"d is one argument, and a
        // bare "" still yields an empty one.
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            size_t backslashes = 0;
            while (*p == '\\') {
                ++backslashes;
                ++p;
            }
            if (*p == '"') {
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash, and the quote toggles grouping.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) arg += '"';  // an escaped quote is text
                else quoted = !quoted;
                ++p;
            } else {
                arg.append(backslashes, '\\');
                // The backslash run may have stopped at the terminator or at an unquoted blank, so
                // both are tested again before a character is taken.
                if (*p && (quoted || (*p != ' ' && *p != '\t'))) arg += *p++;
            }
        }
        args.push_back(arg);
    }
    return args;
}

int StartProgram(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    // argv borrows the strings' own storage, which has to stay unchanged until posix_spawn
    // returns.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child gets the standard streams only: our open files and sockets stay ours.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so any nonzero result is a failure.
    return rc == 0 ? static_cast<int>(pid) : -1;
}

bool SpawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                  uint32_t waitMs) {
    const int pid = StartProgram(path, arguments);
    if (pid < 0) return false;
    if (waitMs > 0) WaitFor(static_cast<pid_t>(pid), waitMs);
    return true;
}

int RunShellCommand(const char* text) {
    // std::system with a null pointer would merely ask whether a shell exists, so null becomes an
    // empty command.
    int status = std::system(text ? text : "");
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A shell killed by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string SearchPath(const std::string& fileName) {
    constexpr size_t kMaxPath = 512;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // "/bin::/usr/bin" searches "." second; an unset PATH makes one pass with "." alone.
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        const std::string candidate = dir + "/" + fileName;
        // F_OK asks for existence alone, so a file without execute permission matches too. A
        // joined name of 512 characters or more is passed over and the search goes on.
        if (candidate.size() < kMaxPath && access(candidate.c_str(), F_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace platform
