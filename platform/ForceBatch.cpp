// The batch keeps duplicated descriptors: fsync on any descriptor of a file forces that file.
// Files and folders are forced side by side on a few long-lived threads: the device then
// serves their flushes together, which is what lets requests that are ready together share
// the cost of one flush.
#include "platform/ForceBatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/PowerCut.h"

namespace platform {
namespace {

thread_local ForceBatch* current = nullptr;

bool syncFolderNow(const std::string& path) {
    int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    if (ok) PowerCut::FolderForced(path);
    close(fd);
    return ok;
}

constexpr size_t kMostThreads = 8;

// One force: a noted file's duplicated descriptor (closed once forced), or a folder.
struct Force {
    int fd = -1;
    std::string folder;

    bool Run() const {
        if (fd < 0) return syncFolderNow(folder);
        const bool synced = fsync(fd) == 0;
        const bool ok = synced || errno == EINVAL;
        if (synced) PowerCut::FileForced(fd);
        close(fd);
        return ok;
    }
};

// The threads that run the forces of a batch, one batch at a time. They live as long as the
// process: a thread started for every batch cost more than many of the flushes it ran.
class FlushWorkers {
public:
    // Hands the forces to the threads; the caller then helps or waits in Wait.
    void Start(std::vector<Force> forces) {
        std::unique_lock<std::mutex> guard(lock_);
        idle_.wait(guard, [this] { return unfinished_ == 0 && forces_.empty(); });
        forces_ = std::move(forces);
        next_ = 0;
        unfinished_ = forces_.size();
        ok_ = true;
        while (started_ < std::min(forces_.size(), kMostThreads)) {
            std::thread([this] { Serve(); }).detach();
            ++started_;
        }
        work_.notify_all();
    }

    // Runs forces still waiting for a thread, then waits for the rest; false when one failed.
    bool Wait() {
        std::unique_lock<std::mutex> guard(lock_);
        RunForces(guard);
        finished_.wait(guard, [this] { return unfinished_ == 0; });
        const bool ok = ok_;
        forces_.clear();
        idle_.notify_all();
        return ok;
    }

private:
    void Serve() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            work_.wait(guard, [this] { return next_ < forces_.size(); });
            RunForces(guard);
        }
    }

    // Called with the lock held.
    void RunForces(std::unique_lock<std::mutex>& guard) {
        while (next_ < forces_.size()) {
            const Force& force = forces_[next_++];
            guard.unlock();
            const bool ok = force.Run();
            guard.lock();
            if (!ok) ok_ = false;
            if (--unfinished_ == 0) finished_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable work_, finished_, idle_;
    std::vector<Force> forces_;
    size_t next_ = 0;
    size_t unfinished_ = 0;
    size_t started_ = 0;
    bool ok_ = true;
};

FlushWorkers& workers() {
    // Never destroyed: its threads wait for work until the process ends.
    static FlushWorkers* instance = new FlushWorkers;
    return *instance;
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
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return false;
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (std::find(noted_.begin(), noted_.end(), id) != noted_.end()) return true;
    int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    files_.push_back(fd);
    noted_.push_back(id);
    return true;
}

void ForceBatch::NoteFolder(const std::string& path) {
    if (std::find(folders_.begin(), folders_.end(), path) == folders_.end()) folders_.push_back(path);
}

void ForceBatch::Start() {
    if (started_ || (files_.empty() && folders_.empty())) return;
    // Folders with the files: a folder's entries and the data of the files they name are
    // independent, and both are on disk before anything that relies on them.
    std::vector<Force> forces;
    for (int fd : files_) forces.push_back(Force{fd, {}});
    for (const std::string& folder : folders_) forces.push_back(Force{-1, folder});
    files_.clear();
    noted_.clear();
    folders_.clear();
    if (PowerCut::Armed()) {
        // Under a simulated power cut one after another, in the order noted, so that the
        // n-th step of a request is the same force in every run.
        for (const Force& force : forces)
            if (!force.Run()) serialFailed_ = true;
        return;
    }
    workers().Start(std::move(forces));
    started_ = true;
}

bool ForceBatch::collect() {
    if (serialFailed_) {
        serialFailed_ = false;
        started_ = false;
        return false;
    }
    if (!started_) return true;
    started_ = false;
    return workers().Wait();
}

bool ForceBatch::Flush() {
    bool ok = collect();
    // What was noted after Start.
    Start();
    ok = collect() && ok;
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
