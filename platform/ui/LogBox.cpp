// Lines of the log box and its selection.
#include "platform/ui/LogBox.h"

#include "platform/ui/Backend.h"

namespace ui {

// Keeps the log's lines and one selected index, both read and written under the control's mutex.
// AddString and SetCurSel close their locked scope before they call the back end or Changed, so
// those calls don't run under the lock taken here. Adding a line leaves the selection alone: to
// bring the new line into view, a caller passes the returned index to SetCurSel.
int LogBox::AddString(const std::string& line) {
    int index;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        lines_.push_back(line);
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
    // The sign test is enough: SetCurSel stores a valid index or -1, and lines are not removed.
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
    return lines_;
}

}  // namespace ui
