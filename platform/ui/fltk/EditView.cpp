// Edit field text both ways between the widget and the model.
#include "platform/ui/fltk/EditView.h"

#include "platform/ui/EditField.h"
#include "platform/ui/fltk/FltkText.h"

namespace ui::fltk {

EditView::EditView(EditField& model, int x, int y, int w, int h, bool numeric)
    : Fl_Input(x, y, w, h), ControlView(model, model.Id()) {
    if (numeric) type(FL_INT_INPUT);
    textsize(12);
    // By default an Fl_Input calls back only when it loses focus or Enter is pressed; this reports
    // each edit.
    when(FL_WHEN_CHANGED);
    callback(onEdit, this);
}

void EditView::onEdit(Fl_Widget*, void* self) {
    auto* view = static_cast<EditView*>(self);
    // With no model left, the typed text stays in the widget.
    if (view->model_) static_cast<EditField*>(view->model_)->SetText(view->value());
}

void EditView::Pull() {
    if (!model_) return;
    const std::string text = static_cast<EditField*>(model_)->Text();
    // Setting equal text would still move the cursor to the end, disturbing someone typing
    // mid-line. value() runs no callback, so nothing echoes into onEdit.
    if (text != value()) value(text.c_str());
    PullEnabled();
}

void EditView::Describe(std::string& out) const {
    out += "edit " + std::to_string(id_) + " enabled=" + (active() ? "1" : "0") + " value=" + DumpText(value()) +
           "\n";
}

}  // namespace ui::fltk
