// Controls whose whole state is one text: the base of edit fields and static texts.
#pragma once
#include <string>

#include "platform/ui/Control.h"

namespace ui {

class TextControl : public Control {
public:
    using Control::Control;
    void SetText(const std::string& text);
    std::string Text() const;

private:
    std::string text_;
};

}  // namespace ui
