// The self-pipe and the stop-signal handler, which touches only two atomics and a pipe write.
#include "platform/WakePipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace platform {
namespace {

std::atomic<std::atomic<bool>*> signalFlag{nullptr};
std::atomic<int> signalWakeFd{-1};

void writeOne(int fd) {
    if (fd < 0) return;
    char b = 'w';
    ssize_t ignored = write(fd, &b, 1);  // a full pipe already means "awake"
    (void)ignored;
}

void onStopSignal(int) {
    if (std::atomic<bool>* flag = signalFlag.load()) flag->store(true);
    writeOne(signalWakeFd.load());
}

}  // namespace

WakePipe::WakePipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        read_ = fds[0];
        write_ = fds[1];
    }
}

WakePipe::~WakePipe() {
    ReleaseStopSignals(*this);
    if (read_ >= 0) close(read_);
    if (write_ >= 0) close(write_);
}

void WakePipe::Wake() const { writeOne(write_); }

void WakePipe::Wait(uint32_t maxMs, uint32_t fallbackMs) {
    if (read_ < 0) {
        // A real wait, whatever clock the tests installed: a fake one would make this spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(maxMs, fallbackMs)));
        return;
    }
    pollfd p{read_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<uint32_t>(maxMs, 0x7FFFFFFF)));
    char drain[64];
    while (read(read_, drain, sizeof drain) > 0) {
    }
}

void CatchStopSignals(std::atomic<bool>& flag, const WakePipe& pipe) {
    signalWakeFd.store(-1);
    signalFlag.store(&flag);
    signalWakeFd.store(pipe.write_);
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void ReleaseStopSignals(const WakePipe& pipe) {
    int mine = pipe.write_;
    if (mine >= 0 && signalWakeFd.compare_exchange_strong(mine, -1)) signalFlag.store(nullptr);
}

}  // namespace platform
