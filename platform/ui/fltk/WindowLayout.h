// Where a dialog's controls sit in its window, and the frames and labels around them that
// are no controls of the model (what a dialog resource held). A program registers the
// layout of each of its dialog classes; a dialog without one gets a plain stacked layout.
#pragma once
#include <cstdint>
#include <string>
#include <typeindex>
#include <vector>

namespace ui {
class Dialog;
}

namespace ui::fltk {

struct LayoutRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Style bits of a placed control.
constexpr uint32_t kDefaultButton = 1;  // Enter presses it
constexpr uint32_t kNumericEdit = 2;    // the field takes digits only
constexpr uint32_t kCentredText = 4;    // a static text centred in its box

struct ControlPlacement {
    int id = 0;
    LayoutRect rect;
    uint32_t style = 0;
};

struct Decoration {
    enum class Kind { GroupBox, Label, Icon };
    Kind kind = Kind::Label;
    std::string text;  // the caption; for an icon, unused
    LayoutRect rect;
};

// Pixels; the menu bar, when the dialog has one, sits above this area.
struct DialogLayout {
    int width = 0, height = 0;
    std::vector<ControlPlacement> controls;
    std::vector<Decoration> decorations;

    const ControlPlacement* Find(int id) const;
};

// Registers the layout of a dialog class (its most derived type). Call before the dialog
// opens; a later registration replaces an earlier one.
void RegisterDialogLayout(std::type_index dialogType, DialogLayout layout);
// The registered layout of the dialog's class, else StackedLayout.
DialogLayout LayoutFor(const Dialog& dialog);
// Controls one under the other, the dialog's icon at the left, buttons in a row at the
// bottom right, the kIdOk button the default one.
DialogLayout StackedLayout(const Dialog& dialog);

}  // namespace ui::fltk
