// Clicks become the model button's Click, which posts the command to its dialog.
#include "platform/ui/fltk/ButtonView.h"

#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

#include "platform/ui/Button.h"
#include "platform/ui/fltk/FltkText.h"

namespace ui::fltk {

// Shows a model button as an FLTK button and passes clicks on to the model. The label is copied
// once, at construction; later pulls refresh the enabled state only.
ButtonView::ButtonView(Button& model, int x, int y, int w, int h, bool isDefault)
    : Fl_Button(x, y, w, h), ControlView(model, model.Id()), isDefault_(isDefault) {
    copy_label(LabelText(model.Label()).c_str());
    labelsize(12);
    callback(onClick, this);
    if (isDefault_) shortcut(FL_Enter);
}

void ButtonView::onClick(Fl_Widget*, void* self) {
    auto* view = static_cast<ButtonView*>(self);
    // The model is null after Detach, so a late click does nothing. The cast holds because the
    // constructor accepts only a Button.
    if (view->model_) static_cast<Button*>(view->model_)->Click();
}

void ButtonView::Pull() { PullEnabled(); }

void ButtonView::draw() {
    // The outline comes after the base drawing, which would otherwise paint over it.
    Fl_Button::draw();
    if (isDefault_) {
        fl_color(FL_FOREGROUND_COLOR);
        fl_rect(x(), y(), w(), h());
    }
}

void ButtonView::Describe(std::string& out) const {
    out += "button " + std::to_string(id_) + " enabled=" + (active() ? "1" : "0") +
           " default=" + (isDefault_ ? "1" : "0") + " label=" + DumpText(label() ? label() : "") + "\n";
}

}  // namespace ui::fltk
