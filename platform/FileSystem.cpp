// stat-based answers about names in the file system.
#include "platform/FileSystem.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool MakeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    struct stat st {};
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsRegularFile(FILE* f) {
    struct stat st {};
    return f && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
