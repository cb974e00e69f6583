// Waiting for what another thread or process makes true (a reply, a log line, a file, an
// ended program). Tests wait for the condition itself rather than a fixed time, so they are
// as quick as the other side and still pass when a loaded machine makes it slow.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

// Polls condition until it holds; false once timeout has passed without it. The time-out
// only keeps a broken test from hanging, so it is generous.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
