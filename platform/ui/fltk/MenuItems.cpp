// Conversion of model menus. FLTK marks a divider on the item above it, so a separator
// sets FL_MENU_DIVIDER on the item before; separators at a menu's start or end are dropped.
// An item shows a check box only while it is checked, as a Windows menu shows its mark.
#include "platform/ui/fltk/MenuItems.h"

#include "platform/ui/Menu.h"
#include "platform/ui/fltk/FltkText.h"

namespace ui::fltk {
namespace {

Fl_Menu_Item endItem() {
    Fl_Menu_Item end{};
    return end;
}

}  // namespace

MenuItems::MenuItems(const Menu& menu) {
    append(menu);
    items_.push_back(endItem());
}

void MenuItems::append(const Menu& menu) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t lastAtLevel = kNone;  // index of this level's last item or sub-menu title
    bool pendingDivider = false;
    for (size_t i = 0; i < menu.Count(); ++i) {
        const MenuItem& m = menu.Item(i);
        if (m.separator) {
            pendingDivider = lastAtLevel != kNone;
            continue;
        }
        if (pendingDivider) items_[lastAtLevel].flags |= FL_MENU_DIVIDER;
        pendingDivider = false;

        labels_.push_back(LabelText(m.text));
        Fl_Menu_Item item{};
        item.text = labels_.back().c_str();
        item.user_data_ = reinterpret_cast<void*>(static_cast<uintptr_t>(m.command));
        if (m.grayed) item.flags |= FL_MENU_INACTIVE;
        if (m.checked) item.flags |= FL_MENU_TOGGLE | FL_MENU_VALUE;
        lastAtLevel = items_.size();
        if (m.popup) {
            item.flags |= FL_SUBMENU;
            item.user_data_ = nullptr;
            items_.push_back(item);
            append(*m.popup);
            items_.push_back(endItem());
        } else {
            items_.push_back(item);
        }
    }
}

uint32_t MenuItems::CommandOf(const Fl_Menu_Item* chosen) {
    if (!chosen || chosen->submenu() || !chosen->active()) return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(chosen->user_data_));
}

}  // namespace ui::fltk
