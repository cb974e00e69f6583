// A Windows critical section may be entered again by the thread that holds it;
// std::recursive_mutex has the same rule. Usable with std::lock_guard.
#pragma once
#include <mutex>

namespace platform {

class RecursiveLock {
public:
    void lock() { m_.lock(); }
    bool try_lock() { return m_.try_lock(); }
    void unlock() { m_.unlock(); }
    // The Windows spellings the ported code uses.
    void Enter() { m_.lock(); }
    void Leave() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

}  // namespace platform
