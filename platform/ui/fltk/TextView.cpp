// Static text drawn without FLTK's symbol and mnemonic rules.
#include "platform/ui/fltk/TextView.h"

#include <FL/fl_draw.H>

#include "platform/ui/StaticText.h"
#include "platform/ui/fltk/FltkText.h"

namespace ui::fltk {

TextView::TextView(StaticText& model, int x, int y, int w, int h, bool centred)
    : Fl_Widget(x, y, w, h), ControlView(model, model.Id()), centred_(centred) {}

void TextView::Pull() {
    if (!model_) return;
    std::string text = static_cast<StaticText*>(model_)->Text();
    if (text != text_) {
        text_ = std::move(text);
        redraw();
    }
    PullEnabled();
}

void TextView::draw() {
    // No box: the old text must be painted over before the new one is drawn.
    draw_box(FL_FLAT_BOX, FL_BACKGROUND_COLOR);
    fl_push_clip(x(), y(), w(), h());
    fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
    fl_font(FL_HELVETICA, 12);
    const Fl_Align align = (centred_ ? FL_ALIGN_CENTER : FL_ALIGN_LEFT) | FL_ALIGN_WRAP;
    fl_draw(WithoutCarriageReturns(text_).c_str(), x(), y(), w(), h(), align, nullptr, 0);
    fl_pop_clip();
}

void TextView::Describe(std::string& out) const {
    out += "text " + std::to_string(id_) + " value=" + DumpText(text_) + "\n";
}

}  // namespace ui::fltk
