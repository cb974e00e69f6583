// A push button: a click on an enabled button sends its id to the dialog as a command.
#pragma once
#include <string>

#include "platform/ui/Control.h"

namespace ui {

class Button : public Control {
public:
    Button(int id, std::string label) : Control(id), label_(std::move(label)) {}
    const std::string& Label() const { return label_; }
    // What a click does (back ends and tests call it): posts kCommand with the id to the
    // owner. False when the button is disabled or has no open owner.
    bool Click();

private:
    const std::string label_;
};

}  // namespace ui
