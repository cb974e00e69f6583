// Host-side helpers for tests of the built libmulkern.so: the library loaded with dlopen and
// its exports resolved, and a child process per scenario, since the library keeps its state
// for the life of the process (an abort, for one, is never cleared).
#pragma once
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "prplib/mulkern.h"

// The library's exports as a host resolves them.
struct Mulkern {
    void* handle = nullptr;
    bool* bExited = nullptr;
    char* version = nullptr;
    decltype(&mulk_Proth_SetupRuntimeEnvironment) Setup = nullptr;
    decltype(&mulk_Generic) Generic = nullptr;
    decltype(&mulk_Proth_IBDWT) Ibdwt = nullptr;
    decltype(&mulk_SetPRPType) SetPrpType = nullptr;
    decltype(&mulk_AbortTest) Abort = nullptr;
    decltype(&mulk_getCpuDescription) CpuDescription = nullptr;
    decltype(&mulk_Zexpmod_Setup) ChainSetup = nullptr;
    decltype(&mulk_Zexpmod_FirstExponent) First = nullptr;
    decltype(&mulk_Zexpmod_NextExponent) Next = nullptr;
    decltype(&mulk_Zexpmod_ResidueValue) Value = nullptr;
    decltype(&mulk_Zexpmod_ReleaseHandle) Release = nullptr;
    decltype(&mulk_Zexpmod_Cleanup) Cleanup = nullptr;

    // Loads the library; the text of what failed, or "".
    std::string Load(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return dlerror();
        std::string missing;
        auto find = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            if (!slot) missing += std::string(name) + " ";
        };
        find(bExited, "mulk_bExited");
        find(version, "mulk_Version_String");
        find(Setup, "mulk_Proth_SetupRuntimeEnvironment");
        find(Generic, "mulk_Generic");
        find(Ibdwt, "mulk_Proth_IBDWT");
        find(SetPrpType, "mulk_SetPRPType");
        find(Abort, "mulk_AbortTest");
        find(CpuDescription, "mulk_getCpuDescription");
        find(ChainSetup, "mulk_Zexpmod_Setup");
        find(First, "mulk_Zexpmod_FirstExponent");
        find(Next, "mulk_Zexpmod_NextExponent");
        find(Value, "mulk_Zexpmod_ResidueValue");
        find(Release, "mulk_Zexpmod_ReleaseHandle");
        find(Cleanup, "mulk_Zexpmod_Cleanup");
        return missing.empty() ? "" : "missing: " + missing;
    }
};

// Failures a child reports back to the test.
class ChildChecks {
public:
    void Expect(bool ok, const std::string& what) {
        if (!ok) failures_ += what + "\n";
    }
    template <typename A, typename B>
    void Equal(const A& actual, const B& expected, const std::string& what) {
        if (!(actual == expected)) failures_ += what + "\n";
    }
    const std::string& Failures() const { return failures_; }

private:
    std::string failures_;
};

// Runs body in a child process (in the current working folder) and returns its failures, ""
// when there were none. A child that hangs is killed after timeoutSeconds.
inline std::string InChild(const std::function<void(ChildChecks&)>& body, int timeoutSeconds = 120) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        ChildChecks checks;
        body(checks);
        const std::string& text = checks.Failures();
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    bool timedOut = false;
    char buf[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, timeoutSeconds * 1000);
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        report.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (timedOut) report += "child timed out\n";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "child ended abnormally\n";
    return report;
}
