// Menus as data: items with a command, a text, grayed and checked marks, separators and
// sub-menus. A back end presents them; the dialog's command-update handlers set the marks.
// Menus are used on the dialog's thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Menu;

struct MenuItem {
    uint32_t command = 0;  // 0 for separators and sub-menus
    std::string text;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    std::unique_ptr<Menu> popup;  // set for a sub-menu
};

class Menu {
public:
    void AppendItem(uint32_t command, std::string text, bool grayed = false);
    void AppendSeparator();
    // Appends a sub-menu and returns it for filling.
    Menu& AppendPopup(std::string text);

    size_t Count() const { return items_.size(); }
    const MenuItem& Item(size_t index) const { return items_[index]; }
    // The sub-menu at an index, or null when that item is none.
    Menu* PopupAt(size_t index) const;

    // The item with this command here or in any sub-menu, or null.
    const MenuItem* Find(uint32_t command) const;
    // The menu (this one or a sub-menu) whose own items hold the command, or null.
    Menu* MenuHolding(uint32_t command);

    bool SetChecked(uint32_t command, bool checked);
    bool SetEnabled(uint32_t command, bool enabled);
    bool IsChecked(uint32_t command) const;
    // False also for a command that is not in the menu.
    bool IsEnabled(uint32_t command) const;

private:
    MenuItem* findItem(uint32_t command);
    std::vector<MenuItem> items_;
};

}  // namespace ui
