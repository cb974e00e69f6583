// Menu items and their search through sub-menus.
#include "platform/ui/Menu.h"

namespace ui {

// Builds a tree of items and searches it depth first, in menu order. The setters and queries for
// marks go through findItem, so if a command occurs twice, the first one met is the one marked and
// read. Command 0 is not found, because separators and sub-menus carry it.
void Menu::AppendItem(uint32_t command, std::string text, bool grayed) {
    MenuItem item;
    item.command = command;
    item.text = std::move(text);
    item.grayed = grayed;
    items_.push_back(std::move(item));
}

void Menu::AppendSeparator() {
    MenuItem item;
    item.separator = true;
    items_.push_back(std::move(item));
}

// The reference stays valid while items_ grows: the vector moves the item, but the sub-menu itself
// stays on the heap.
Menu& Menu::AppendPopup(std::string text) {
    MenuItem item;
    item.text = std::move(text);
    item.popup = std::make_unique<Menu>();
    items_.push_back(std::move(item));
    return *items_.back().popup;
}

Menu* Menu::PopupAt(size_t index) const { return index < items_.size() ? items_[index].popup.get() : nullptr; }

MenuItem* Menu::findItem(uint32_t command) {
    if (command == 0) return nullptr;
    for (MenuItem& item : items_) {
        if (item.popup) {
            // A miss in one sub-menu must not end the search, so only a hit returns here.
            if (MenuItem* inner = item.popup->findItem(command)) return inner;
        } else if (!item.separator && item.command == command) {
            return &item;
        }
    }
    return nullptr;
}

const MenuItem* Menu::Find(uint32_t command) const { return const_cast<Menu*>(this)->findItem(command); }

// Returns the direct holder: for a command inside a sub-menu that is the sub-menu, not the menu
// asked.
Menu* Menu::MenuHolding(uint32_t command) {
    for (MenuItem& item : items_) {
        if (item.popup) {
            if (Menu* inner = item.popup->MenuHolding(command)) return inner;
        } else if (!item.separator && command != 0 && item.command == command) {
            return this;
        }
    }
    return nullptr;
}

bool Menu::SetChecked(uint32_t command, bool checked) {
    MenuItem* item = findItem(command);
    if (item) item->checked = checked;
    return item != nullptr;
}

bool Menu::SetEnabled(uint32_t command, bool enabled) {
    MenuItem* item = findItem(command);
    if (item) item->grayed = !enabled;
    return item != nullptr;
}

bool Menu::IsChecked(uint32_t command) const {
    const MenuItem* item = Find(command);
    return item && item->checked;
}

bool Menu::IsEnabled(uint32_t command) const {
    const MenuItem* item = Find(command);
    return item && !item->grayed;
}

}  // namespace ui
