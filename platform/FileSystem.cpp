// stat-based answers about names in the file system, and folder listings.
#include "platform/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ForceBatch.h"
#include "platform/PowerCut.h"

namespace platform {

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool MakeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) {
        PowerCut::NameChanged();
        // A new folder is a new name in its parent: without this force a power cut could
        // take it away with every file later forced in it.
        return ForceFolder(ParentFolder(path));
    }
    struct stat st {};
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as absent.
    return stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TruncateFile(FILE* f, uint64_t size) { return f && ftruncate(fileno(f), static_cast<off_t>(size)) == 0; }

bool IsRegularFile(FILE* f) {
    struct stat st {};
    return f && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

bool ListDirectory(const std::string& path, std::vector<std::string>& names) {
    // Cleared before opendir, so a folder that cannot be opened leaves an empty list, not the
    // names of an earlier call.
    names.clear();
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return true;
}

}  // namespace platform
