// posix_spawn and the PATH walk.
#include "platform/Process.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace platform {

int StartProgram(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return static_cast<int>(pid);
}

std::string SearchPath(const std::string& fileName) {
    constexpr size_t kMaxPath = 512;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        const std::string candidate = dir + "/" + fileName;
        if (candidate.size() < kMaxPath && access(candidate.c_str(), F_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace platform
