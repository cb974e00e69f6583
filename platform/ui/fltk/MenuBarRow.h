// The window's menu bar: one title per drop-down of the dialog's menu bar, and "Help" for
// the items the program adds to the system menu (Linux windows have none, so "About" is
// where a Linux user looks for it). A title opens its menu through the dialog, so the
// command-update handlers set check marks and grayed items first.
#pragma once
#include <FL/Fl_Group.H>

#include <string>
#include <vector>

#include "platform/ui/fltk/ControlView.h"

namespace ui {
class Dialog;
class Menu;
}

namespace ui::fltk {

class MenuBarRow : public Fl_Group {
public:
    static constexpr int kHeight = 26;
    MenuBarRow(Dialog& dialog, ViewHost& host, int x, int y, int w);

    // Rebuilds the titles when the menus' top level has changed.
    void Pull();
    // The dialog has closed: titles stay but open nothing.
    void Detach() { dialog_ = nullptr; }
    // The titles, "menubar titles=File|Options|Help".
    void Describe(std::string& out) const;
    size_t TitleCount() const { return titles_.size(); }
    std::string TitleText(size_t index) const;
    // What a click on a title does: its menu drops down; a chosen command goes to the dialog.
    void OpenTitle(size_t index);

private:
    struct Title {
        std::string text;
        bool system = false;  // the system menu's items
        size_t index = 0;     // item of the menu bar holding the drop-down
    };
    std::vector<Title> currentTitles() const;
    Menu* menuOf(const Title& t) const;
    void rebuild();

    Dialog* dialog_;
    ViewHost& host_;
    std::vector<Title> titles_;
    bool opening_ = false;
};

}  // namespace ui::fltk
