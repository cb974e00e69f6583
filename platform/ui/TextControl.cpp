// Text of a control, guarded for writers on other threads.
#include "platform/ui/TextControl.h"

namespace ui {

void TextControl::SetText(const std::string& text) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (text_ == text) return;
        text_ = text;
    }
    Changed();
}

std::string TextControl::Text() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return text_;
}

}  // namespace ui
