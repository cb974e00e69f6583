// dlopen-based library binding with the Windows-to-Linux name table.
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace platform {
namespace {

// Turns a Windows library name into a Linux one and binds that file at run time. Opening asks the
// process-wide override map first, then the fixed table, and otherwise uses the name as it came.
// The handle then serves symbol lookups until it is closed. The map and its lock are shared by the
// whole process, so a changed override affects later opens, not libraries already loaded.
struct NameMap {
    std::mutex lock;
    std::map<std::string, std::string> overrides;
};

NameMap& names() {
    static NameMap m;
    return m;
}

constexpr struct {
    const char* windows;
    const char* linux;
} kLibraryNames[] = {
    {"zlib1.dll", "libz.so.1"},
    {"libgmp-3.dll", "libgmp.so.10"},
};

}  // namespace

std::string LinuxLibraryName(const std::string& windowsName) {
    {
        std::lock_guard<std::mutex> g(names().lock);
        auto it = names().overrides.find(windowsName);
        if (it != names().overrides.end()) return it->second;
    }
    for (const auto& n : kLibraryNames)
        if (windowsName == n.windows) return n.linux;
    return windowsName;
}

void SetLibraryOverride(const std::string& windowsName, const std::string& path) {
    std::lock_guard<std::mutex> g(names().lock);
    names().overrides[windowsName] = path;
}

void ClearLibraryOverrides() {
    std::lock_guard<std::mutex> g(names().lock);
    names().overrides.clear();
}

SharedLibrary::~SharedLibrary() { Close(); }

bool SharedLibrary::Open(const std::string& windowsName) {
    // Releases the previous library first, so a failed open leaves the object closed rather than
    // bound to the old one.
    Close();
    handle_ = dlopen(LinuxLibraryName(windowsName).c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* SharedLibrary::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void SharedLibrary::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace platform
