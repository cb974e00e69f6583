// A static text (the active-clients count); drawn as it is, "@" and "&" included.
#pragma once
#include <FL/Fl_Widget.H>

#include <string>

#include "platform/ui/fltk/ControlView.h"

namespace ui {
class StaticText;
}

namespace ui::fltk {

class TextView : public Fl_Widget, public ControlView {
public:
    TextView(StaticText& model, int x, int y, int w, int h, bool centred);
    Fl_Widget& Widget() override { return *this; }
    void Pull() override;
    void Describe(std::string& out) const override;
    const std::string& Text() const { return text_; }

protected:
    void draw() override;

private:
    std::string text_;
    const bool centred_;
};

}  // namespace ui::fltk
