// The log: a drop-down combo box. The edit part shows the selected line (the newest one, as
// the server selects each line it adds); the arrow opens the list of the lines the model
// keeps, from which the person can pick one to read.
#pragma once
#include <FL/Fl_Group.H>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/fltk/ControlView.h"

class Fl_Button;
class Fl_Output;

namespace ui {
class LogBox;
}

namespace ui::fltk {

class LogDropDown : public Fl_Group, public ControlView {
public:
    LogDropDown(LogBox& model, ViewHost& host, int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    void Pull() override;
    void Describe(std::string& out) const override;

    const std::vector<std::string>& Lines() const { return lines_; }
    int Selected() const { return selected_; }
    std::string EditText() const;
    // What a click on the arrow does: opens the list below the edit part and selects the
    // line chosen there (none when the list is dismissed). Returns the index chosen or -1.
    int OpenList();
    // Closes an open list choosing this line (-1: none); what a click in the list does.
    void ChooseFromList(int index);

private:
    static void onArrow(Fl_Widget*, void* self);

    ViewHost& host_;
    Fl_Output* edit_;
    Fl_Button* arrow_;
    std::vector<std::string> lines_;
    uint64_t copied_ = 0;  // lines of the model copied so far, dropped ones included
    int selected_ = -1;
    bool listOpen_ = false;
    int chosenIndex_ = -1;
    class List;
    List* list_ = nullptr;
};

}  // namespace ui::fltk
