// fsync-based durability helpers.
#include "platform/DiskFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ForceBatch.h"

namespace platform {
namespace {

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void syncFolder(const std::string& path) {
    int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Now, whatever batch is open: what follows (a rename) must not pass the data.
bool forceNow(FILE* f) {
    if (fflush(f) != 0) return false;
    return fsync(fileno(f)) == 0 || errno == EINVAL;
}

}  // namespace

bool ForceToDisk(FILE* f) {
    if (!f) return false;
    if (fflush(f) != 0) return false;
    if (ForceBatch* batch = ForceBatch::Current()) return batch->NoteStream(f);
    return fsync(fileno(f)) == 0 || errno == EINVAL;  // EINVAL: a pipe or terminal, nothing to sync
}

bool WriteFileAtomically(const std::string& path, const std::string& contents) {
    // A unique temporary name: two stores of one process (the library and its host) may
    // rewrite the same file at the same moment.
    std::string tmp = path + ".tmpXXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    fchmod(fd, 0644);  // mkstemp creates 0600; the file replaces one readers expect to open
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    bool ok = fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = forceNow(f) && ok;
    ok = (fclose(f) == 0) && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    syncFolder(path);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    contents.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) contents.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::string TextModeView(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out.push_back(raw[i]);
    }
    return out;
}

}  // namespace platform
