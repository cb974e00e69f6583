// Counting windows per kind of error, and the line a count goes out as.
#include "server/LogFolder.h"

#include <algorithm>
#include <utility>

namespace {

// "<the last text> (repeated N times in S s)", the suffix before a final line feed.
std::string countLine(const std::string& last, uint64_t count, uint64_t elapsedMs) {
    // Rounds up to whole seconds, with 1 as the least: 1001 ms shows as 2 s, 0 ms as 1 s.
    const uint64_t seconds = std::max<uint64_t>((elapsedMs + 999) / 1000, 1);
    const std::string times = count == 1 ? "once" : std::to_string(count) + " times";
    const std::string suffix = " (repeated " + times + " in " + std::to_string(seconds) + " s)";
    if (!last.empty() && last.back() == '\n') return last.substr(0, last.size() - 1) + suffix + "\n";
    return last + suffix;
}

}  // namespace

LogFolder::LogFolder(Post post, uint32_t windowMs) : post_(std::move(post)), windowMs_(std::max<uint32_t>(windowMs, 1)) {}

bool LogFolder::endWindow(Window& w, uint64_t endMs) {
    if (w.count == 0) return false;
    post_(countLine(w.last, w.count, endMs - w.start));
    w.start = endMs;
    // The line just posted covers these repeats; a later end of this window with none added
    // returns false.
    w.count = 0;
    return true;
}

bool LogFolder::stillOpen(Window& w, uint64_t nowMs) {
    // Runs at most twice. With start 0, a 1000 ms window, 3 repeats and nowMs 2500, the count goes
    // out for 0 to 1000; the window from 1000 then ends empty at 2000 and the kind is closed.
    while (nowMs >= w.start + windowMs_)
        if (!endWindow(w, w.start + windowMs_)) return false;
    return true;
}

void LogFolder::Report(const char* kind, const std::string& text, uint64_t nowMs) {
    auto it = open_.find(kind);
    // A closed kind is erased, so this text is posted in full as a first one; in a window reopened
    // after repeats it is only counted.
    if (it != open_.end() && !stillOpen(it->second, nowMs)) {
        open_.erase(it);
        it = open_.end();
    }
    if (it == open_.end()) {
        post_(text);
        open_[kind] = Window{nowMs, 0, std::string()};
        return;
    }
    ++it->second.count;
    it->second.last = text;
}

void LogFolder::Tick(uint64_t nowMs) {
    for (auto it = open_.begin(); it != open_.end();) {
        if (stillOpen(it->second, nowMs))
            ++it;
        else
            it = open_.erase(it);
    }
}

void LogFolder::Flush(uint64_t nowMs) {
    // The max keeps the unsigned elapsed time from wrapping when nowMs lies before the window's
    // start.
    for (auto& [kind, w] : open_) endWindow(w, std::max(nowMs, w.start));
    open_.clear();
}
