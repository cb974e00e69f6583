// The enabled state every view copies from its control.
#include "platform/ui/fltk/ControlView.h"

#include <FL/Fl_Widget.H>

#include "platform/ui/Control.h"

namespace ui::fltk {

void ControlView::PullEnabled() {
    if (!model_) return;
    Fl_Widget& w = Widget();
    if (model_->IsEnabled()) {
        if (!w.active()) w.activate();
    } else if (w.active()) {
        w.deactivate();
    }
}

}  // namespace ui::fltk
