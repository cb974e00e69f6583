// Errors that a peer can cause once per connection, folded into counts: the first of a kind
// is logged at once, word for word; repeats of that kind in the window that follows are
// counted and go out as one line when the window ends. A flood of bad connections so costs
// a line per kind and window instead of one per connection, in the log box and wherever the
// log is echoed.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class LogFolder {
public:
    using Post = std::function<void(const std::string& text)>;

    LogFolder(Post post, uint32_t windowMs);
    // Logs or counts a text. Texts of one kind are the same event (they may differ in a
    // count or a name); the count's line shows the last of them.
    void Report(const char* kind, const std::string& text, uint64_t nowMs);
    // Posts the counts of the windows that have ended.
    void Tick(uint64_t nowMs);
    // Posts every count now (the caller stops).
    void Flush(uint64_t nowMs);

private:
    struct Window {
        uint64_t start = 0;
        uint64_t count = 0;  // repeats after the line that opened the window
        std::string last;
    };
    // Ends a window: posts its count and opens the next one when there were repeats (they
    // may go on); false when the kind is quiet again and its window is closed.
    bool endWindow(Window& w, uint64_t endMs);
    // Ends the windows of a kind up to now; false when it is closed.
    bool stillOpen(Window& w, uint64_t nowMs);

    Post post_;
    uint32_t windowMs_;
    std::map<std::string, Window> open_;  // by kind
};
