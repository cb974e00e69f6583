// One helper thread, started at the first hand-over, closes the descriptors in order. It is
// never stopped: the process's exit closes whatever is left, and objects destroyed at exit
// may still remove files.
#include "platform/DeferredRelease.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/PowerCut.h"

namespace platform {
namespace {

// Held descriptors count against the process's limit: beyond this many the caller frees the
// space itself, as it would without the helper.
constexpr size_t kMostHeld = 32;

class Releaser {
public:
    void Hand(int fd) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (held_.size() + closing_ < kMostHeld) {
                if (!started_) {
                    std::thread([this] { Run(); }).detach();
                    started_ = true;
                }
                held_.push_back(fd);
                wake_.notify_all();
                return;
            }
        }
        close(fd);
    }

    void WaitUntilClosed() {
        std::unique_lock<std::mutex> guard(lock_);
        done_.wait(guard, [this] { return held_.empty() && closing_ == 0; });
    }

    size_t Pending() {
        std::lock_guard<std::mutex> guard(lock_);
        return held_.size() + closing_;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return !held_.empty(); });
            std::deque<int> batch;
            batch.swap(held_);
            closing_ = batch.size();
            guard.unlock();
            for (int fd : batch) close(fd);
            guard.lock();
            closing_ = 0;
            done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<int> held_;
    size_t closing_ = 0;
    bool started_ = false;
};

Releaser& releaser() {
    // Never destroyed: its thread runs until the process ends.
    static Releaser* instance = new Releaser;
    return *instance;
}

// A descriptor of the file a name stands for, not of a link's target; -1 when there is none
// to keep (no such name, a link, no permission): the name is then dropped the usual way.
int holdFile(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

void ReleaseLater(int fd) {
    if (fd >= 0) releaser().Hand(fd);
}

namespace {

// The held file goes to the helper when its name was dropped, and is closed here otherwise.
bool settleHeld(int fd, bool dropped) {
    if (dropped) {
        PowerCut::NameChanged();
        ReleaseLater(fd);
    } else if (fd >= 0) {
        close(fd);
    }
    return dropped;
}

}  // namespace

bool RemoveFile(const std::string& path) {
    const int fd = holdFile(path);
    return settleHeld(fd, std::remove(path.c_str()) == 0);
}

bool RenameFile(const std::string& from, const std::string& to) {
    const int fd = holdFile(to);
    return settleHeld(fd, std::rename(from.c_str(), to.c_str()) == 0);
}

void WaitForReleases() { releaser().WaitUntilClosed(); }

size_t PendingReleases() { return releaser().Pending(); }

}  // namespace platform
