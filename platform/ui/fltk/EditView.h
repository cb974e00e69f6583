// A one-line edit field: typing goes to the model at once, the model's text is shown when
// it changes (Add File empties the path).
#pragma once
#include <FL/Fl_Input.H>

#include "platform/ui/fltk/ControlView.h"

namespace ui {
class EditField;
}

namespace ui::fltk {

class EditView : public Fl_Input, public ControlView {
public:
    EditView(EditField& model, int x, int y, int w, int h, bool numeric);
    Fl_Widget& Widget() override { return *this; }
    void Pull() override;
    void Describe(std::string& out) const override;

private:
    static void onEdit(Fl_Widget*, void* self);
};

}  // namespace ui::fltk
