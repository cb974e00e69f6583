// A push button; the default button also answers the Enter key and wears a dark outline.
#pragma once
#include <FL/Fl_Button.H>

#include "platform/ui/fltk/ControlView.h"

namespace ui {
class Button;
}

namespace ui::fltk {

class ButtonView : public Fl_Button, public ControlView {
public:
    ButtonView(Button& model, int x, int y, int w, int h, bool isDefault);
    Fl_Widget& Widget() override { return *this; }
    void Pull() override;
    void Describe(std::string& out) const override;
    bool IsDefault() const { return isDefault_; }

protected:
    void draw() override;

private:
    static void onClick(Fl_Widget*, void* self);
    const bool isDefault_;
};

}  // namespace ui::fltk
