// Run-time binding of shared libraries (dlopen/dlsym). Callers keep using the
// Windows library names the program has always shown; the mapping to the Linux
// file names lives here.
#pragma once
#include <string>

namespace platform {

// "zlib1.dll" -> "libz.so.1", "libgmp-3.dll" -> "libgmp.so.10"; any other name is
// returned unchanged. A test may redirect a name to a library file of its own.
std::string LinuxLibraryName(const std::string& windowsName);
void SetLibraryOverride(const std::string& windowsName, const std::string& path);
void ClearLibraryOverrides();

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library known under a Windows name; false when it cannot be loaded.
    bool Open(const std::string& windowsName);
    bool IsOpen() const { return handle_ != nullptr; }
    // Address of an exported symbol, or nullptr.
    void* Symbol(const char* name) const;
    void Close();

private:
    void* handle_ = nullptr;
};

}  // namespace platform
