// Menu titles as flat buttons that open their drop-down on a press or on Alt and the
// title's underlined letter.
#include "platform/ui/fltk/MenuBarRow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/fltk/FltkText.h"

namespace ui::fltk {
namespace {

// The titles are worked out from the dialog's menus, and Pull rebuilds the buttons when they
// differ from those shown. titles_ and the group's children run in step, so one index finds both
// the title and the button its menu is anchored to. A press or shortcut reaches OpenTitle, which
// tracks the menu through the dialog and gives a chosen command back to it. While the menu is
// tracked, opening_ holds off a rebuild, which would delete the button whose handler is still
// running.
constexpr const char* kSystemTitle = "&Help";

class TitleButton : public Fl_Button {
public:
    TitleButton(MenuBarRow& row, size_t index, int x, int y, int w, int h, const std::string& label)
        : Fl_Button(x, y, w, h), row_(row), index_(index) {
        copy_label(LabelText(label).c_str());
        box(FL_FLAT_BOX);
        down_box(FL_FLAT_BOX);
        labelsize(12);
        visible_focus(0);
    }

    int handle(int event) override {
        switch (event) {
            case FL_PUSH: open(); return 1;
            case FL_SHORTCUT:
                // Alt and the underlined letter, as a menu bar takes it; a plain letter is typing.
                if (!Fl_Widget::test_shortcut(label(), true)) return 0;
                open();
                return 1;
            default: return Fl_Button::handle(event);
        }
    }

private:
    void open() {
        // OpenTitle returns after the menu has closed, so the button counts as pressed for as long
        // as it is open.
        value(1);
        row_.OpenTitle(index_);
        value(0);
    }
    MenuBarRow& row_;
    const size_t index_;
};

int titleWidth(const std::string& text) {
    // fl_width measures in the current font, so it is set first, in the size the buttons use.
    fl_font(FL_HELVETICA, 12);
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // The mnemonic mark takes no room: "&Help" is measured as "Help", and "&&" as a single
        // "&".
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return static_cast<int>(fl_width(shown.c_str())) + 18;
}

bool hasItems(const Menu& menu) {
    // A menu holding nothing but separators gets no title.
    for (size_t i = 0; i < menu.Count(); ++i) {
        if (!menu.Item(i).separator) return true;
    }
    return false;
}

}  // namespace

MenuBarRow::MenuBarRow(Dialog& dialog, ViewHost& host, int x, int y, int w)
    : Fl_Group(x, y, w, kHeight), dialog_(&dialog), host_(host) {
    box(FL_FLAT_BOX);
    end();
    rebuild();
}

std::vector<MenuBarRow::Title> MenuBarRow::currentTitles() const {
    std::vector<Title> titles;
    if (!dialog_) return titles;
    Menu& bar = dialog_->MenuBar();
    for (size_t i = 0; i < bar.Count(); ++i) {
        // Items without a drop-down are skipped but still counted in the stored index: if item 1
        // of three has none, the second title keeps index 2.
        if (bar.PopupAt(i)) titles.push_back({bar.Item(i).text, false, i});
    }
    if (hasItems(dialog_->SystemMenu())) titles.push_back({kSystemTitle, true, 0});
    return titles;
}

Menu* MenuBarRow::menuOf(const Title& t) const {
    if (!dialog_) return nullptr;
    return t.system ? &dialog_->SystemMenu() : dialog_->MenuBar().PopupAt(t.index);
}

void MenuBarRow::Pull() {
    if (opening_) return;  // a title's button is on the stack; rebuilt at the next pull
    std::vector<Title> now = currentTitles();
    bool same = now.size() == titles_.size();
    // The sizes are compared first, because the loop reads titles_ at the positions of the new
    // list.
    for (size_t i = 0; same && i < now.size(); ++i) same = now[i].text == titles_[i].text && now[i].system == titles_[i].system;
    if (!same) rebuild();
}

void MenuBarRow::rebuild() {
    titles_ = currentTitles();
    clear();
    // Buttons made between begin and end become children of this group, in title order, and the
    // next clear deletes them.
    begin();
    int x = this->x() + 4;
    for (size_t i = 0; i < titles_.size(); ++i) {
        int w = titleWidth(titles_[i].text);
        new TitleButton(*this, i, x, y() + 2, w, h() - 4, titles_[i].text);
        x += w;
    }
    end();
    redraw();
}

std::string MenuBarRow::TitleText(size_t index) const { return index < titles_.size() ? titles_[index].text : ""; }

void MenuBarRow::OpenTitle(size_t index) {
    if (!dialog_ || index >= titles_.size()) return;
    Menu* menu = menuOf(titles_[index]);
    if (!menu) return;
    // Must come before the menu is tracked, as it sets the place for the next popup.
    host_.AnchorNextPopup(*child(static_cast<int>(index)));
    opening_ = true;
    const uint32_t command = dialog_->TrackPopupMenu(*menu);
    // Lowered before the command runs, so pulls are no longer held off from then on.
    opening_ = false;
    // The dialog may have closed while the menu was open.
    if (command != 0 && dialog_ && dialog_->IsOpen()) dialog_->ChooseMenuCommand(command);
}

void MenuBarRow::Describe(std::string& out) const {
    out += "menubar titles=";
    for (size_t i = 0; i < titles_.size(); ++i) {
        if (i) out += '|';
        out += DumpText(titles_[i].text);
    }
    out += "\n";
}

}  // namespace ui::fltk
