// The batch keeps duplicated descriptors: fsync on any descriptor of a file forces that file.
#include "platform/ForceBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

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

constexpr size_t kMostThreads = 8;

bool runSideBySide(const std::vector<std::function<bool()>>& jobs) {
    if (jobs.size() <= 1) return jobs.empty() || jobs[0]();
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();)
            if (!jobs[i]()) ok = false;
    };
    std::vector<std::thread> threads;
    const size_t helpers = std::min(jobs.size(), kMostThreads) - 1;
    for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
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
    // The flushes run side by side: the file system then commits them together, which is
    // what lets requests that are ready together share the cost of one flush.
    std::vector<std::function<bool()>> jobs;
    for (int fd : files_)
        jobs.push_back([fd] {
            bool ok = fsync(fd) == 0 || errno == EINVAL;
            close(fd);
            return ok;
        });
    bool ok = runSideBySide(jobs) && ok_;
    jobs.clear();
    for (const std::string& folder : folders_) jobs.push_back([folder] { return syncFolderNow(folder); });
    ok = runSideBySide(jobs) && ok;
    files_.clear();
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
