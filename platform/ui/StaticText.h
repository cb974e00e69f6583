// A text the dialog shows and the person cannot change (the active-clients count).
#pragma once
#include "platform/ui/TextControl.h"

namespace ui {

class StaticText : public TextControl {
public:
    using TextControl::TextControl;
};

}  // namespace ui
