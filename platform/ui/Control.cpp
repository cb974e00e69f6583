// Enabled state and change notices of a control.
#include "platform/ui/Control.h"

#include "platform/ui/Backend.h"

namespace ui {

void Control::Enable(bool enabled) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (enabled_ == enabled) return;
        enabled_ = enabled;
    }
    Changed();
}

bool Control::IsEnabled() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return enabled_;
}

void Control::Changed() { CurrentBackend().ControlChanged(*this); }

}  // namespace ui
