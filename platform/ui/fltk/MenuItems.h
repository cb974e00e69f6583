// A menu of the model as FLTK menu items: texts, check marks, grayed items, separators
// and sub-menus; each item carries its command so the choice maps back to the model.
#pragma once
#include <FL/Fl_Menu_Item.H>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ui {
class Menu;
}

namespace ui::fltk {

class MenuItems {
public:
    explicit MenuItems(const Menu& menu);
    MenuItems(const MenuItems&) = delete;
    MenuItems& operator=(const MenuItems&) = delete;

    // The item array, ended by an empty item; null for a menu without items.
    const Fl_Menu_Item* Items() const { return items_.size() > 1 ? items_.data() : nullptr; }
    // The command of a chosen item; 0 for null, a sub-menu title or a grayed item.
    static uint32_t CommandOf(const Fl_Menu_Item* chosen);

private:
    void append(const Menu& menu);
    std::vector<Fl_Menu_Item> items_;
    std::deque<std::string> labels_;  // the items point into these
};

}  // namespace ui::fltk
