// Lines of the log box, its bound and its selection.
#include "platform/ui/LogBox.h"

#include <algorithm>

#include "platform/ui/Backend.h"

namespace ui {

// Keeps a bounded queue of lines, a selection that is either -1 or a valid index, and a count of
// all lines ever added. AddString and SetCurSel change these under the lock and notify the back
// end after releasing it; a view passes the last count it saw to UpdateSince to fetch only newer
// lines. A bound of 0 becomes 1, so a full box has a line to drop.
LogBox::LogBox(int id, size_t maxLines) : Control(id), maxLines_(std::max<size_t>(maxLines, 1)) {}

int LogBox::AddString(const std::string& line) {
    int index;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (lines_.size() == maxLines_) {
            lines_.pop_front();
            // Indexes shift down with the dropped line: selection 2 becomes 1 and still names the
            // same text, while 0 becomes -1.
            if (selected_ >= 0) --selected_;
        }
        lines_.push_back(line);
        ++added_;
        index = static_cast<int>(lines_.size()) - 1;
    }
    CurrentBackend().LogLineAdded(*this, line);
    Changed();
    return index;
}

bool LogBox::SetCurSel(int index) {
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        ok = index >= 0 && index < static_cast<int>(lines_.size());
        selected_ = ok ? index : -1;
    }
    Changed();
    return ok;
}

int LogBox::CurSel() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return selected_;
}

std::string LogBox::SelectedText() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // No upper check is needed, as AddString and SetCurSel keep selected_ within the lines.
    return selected_ >= 0 ? lines_[static_cast<size_t>(selected_)] : std::string();
}

int LogBox::Count() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return static_cast<int>(lines_.size());
}

std::string LogBox::ItemText(int index) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (index < 0 || index >= static_cast<int>(lines_.size())) return {};
    return lines_[static_cast<size_t>(index)];
}

std::vector<std::string> LogBox::Items() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return std::vector<std::string>(lines_.begin(), lines_.end());
}

LogBox::Update LogBox::UpdateSince(uint64_t seen) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Update update;
    update.added = added_;
    update.selected = selected_;
    // With 1005 added and 1000 kept, seen 1002 gives 3 lines and seen 0 gives 1000. The comparison
    // keeps a seen above added_ from wrapping the unsigned subtraction.
    const uint64_t fresh = added_ > seen ? std::min<uint64_t>(added_ - seen, lines_.size()) : 0;
    update.fresh.assign(lines_.end() - static_cast<std::ptrdiff_t>(fresh), lines_.end());
    return update;
}

}  // namespace ui
