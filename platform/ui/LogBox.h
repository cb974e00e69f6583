// The log: a drop-down list whose edit part shows the selected line. Lines are only added;
// the server adds one and selects it, so the newest line is the one in view.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

class LogBox : public Control {
public:
    using Control::Control;
    // Appends a line; returns its index.
    int AddString(const std::string& line);
    // Selects a line; false (and no selection) for an index out of range, as -1 clears it.
    bool SetCurSel(int index);
    int CurSel() const;  // -1 when none
    std::string SelectedText() const;
    int Count() const;
    std::string ItemText(int index) const;  // empty out of range
    std::vector<std::string> Items() const;

private:
    std::vector<std::string> lines_;
    int selected_ = -1;
};

}  // namespace ui
