// A one-line edit field (the path and the line count of Add File). The dialog reads what
// the person typed with Text; a back end writes typing through SetText.
#pragma once
#include "platform/ui/TextControl.h"

namespace ui {

class EditField : public TextControl {
public:
    using TextControl::TextControl;
};

}  // namespace ui
