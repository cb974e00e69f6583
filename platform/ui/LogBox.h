// The log: a drop-down list whose edit part shows the selected line. Lines are only added;
// the server adds one and selects it, so the newest line is the one in view. The window
// shows a drop-down, not an archive: past its bound the oldest lines go, so that a server
// that logs for months (or a peer that makes it log) keeps only the newest ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

class LogBox : public Control {
public:
    // A thousand lines of at most a few hundred bytes: well under a MiB.
    static constexpr size_t kDefaultMaxLines = 1000;

    explicit LogBox(int id, size_t maxLines = kDefaultMaxLines);
    // Appends a line, dropping the oldest one when the box is full; returns its index.
    int AddString(const std::string& line);
    // Selects a line; false (and no selection) for an index out of range, as -1 clears it.
    // A selected line that is dropped leaves no selection.
    bool SetCurSel(int index);
    int CurSel() const;  // -1 when none
    std::string SelectedText() const;
    int Count() const;
    std::string ItemText(int index) const;  // empty out of range
    std::vector<std::string> Items() const;
    size_t MaxLines() const { return maxLines_; }

    // What a view needs to follow the box without copying every line again: the lines added
    // after the first `seen` ones that are still kept, the number added so far (dropped ones
    // included) and the selection, all of one moment.
    struct Update {
        std::vector<std::string> fresh;
        uint64_t added = 0;
        int selected = -1;
    };
    Update UpdateSince(uint64_t seen) const;

private:
    const size_t maxLines_;
    std::deque<std::string> lines_;
    uint64_t added_ = 0;
    int selected_ = -1;
};

}  // namespace ui
