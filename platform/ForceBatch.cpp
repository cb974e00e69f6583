// The batch keeps duplicated descriptors: fsync on any descriptor of a file forces that file.
#include "platform/ForceBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

thread_local ForceBatch* current = nullptr;

bool syncFolderNow(const std::string& path) {
    int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace

ForceBatch::ForceBatch() {
    if (!current) current = this;
}

ForceBatch::~ForceBatch() {
    Flush();
    if (current == this) current = nullptr;
}

ForceBatch* ForceBatch::Current() { return current; }

bool ForceBatch::NoteStream(FILE* f) {
    int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    files_.push_back(fd);
    return true;
}

void ForceBatch::NoteFolder(const std::string& path) {
    if (std::find(folders_.begin(), folders_.end(), path) == folders_.end()) folders_.push_back(path);
}

bool ForceBatch::Flush() {
    bool ok = ok_;
    for (int fd : files_) {
        if (fsync(fd) != 0 && errno != EINVAL) ok = false;
        close(fd);
    }
    files_.clear();
    for (const std::string& folder : folders_) ok = syncFolderNow(folder) && ok;
    folders_.clear();
    ok_ = true;
    return ok;
}

bool ForceFolder(const std::string& path) {
    if (ForceBatch* batch = ForceBatch::Current()) {
        batch->NoteFolder(path);
        return true;
    }
    return syncFolderNow(path);
}

}  // namespace platform
