// The layout registry and the stacked layout of dialogs that have none.
#include "platform/ui/fltk/WindowLayout.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/EditField.h"
#include "platform/ui/Grid.h"
#include "platform/ui/LogBox.h"
#include "platform/ui/Message.h"
#include "platform/ui/StaticText.h"

namespace ui::fltk {
namespace {

// Answers where a dialog's controls go: LayoutFor looks up the dialog's dynamic type in a map
// shared by the whole process and computes a stacked layout when the type is not there. The mutex
// guards each access to the map; the lookup releases it before StackedLayout calls into the
// dialog.
std::mutex registryLock;

// The map is built on the first call, so a registration made during static initialisation already
// finds it constructed.
std::map<std::type_index, DialogLayout>& registry() {
    static std::map<std::type_index, DialogLayout> layouts;
    return layouts;
}

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kLineHeight = 24;
constexpr int kButtonWidth = 88, kButtonHeight = 28;
constexpr int kBodyWidth = 300;

}  // namespace

const ControlPlacement* DialogLayout::Find(int id) const {
    for (const ControlPlacement& p : controls) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

void RegisterDialogLayout(std::type_index dialogType, DialogLayout layout) {
    std::lock_guard<std::mutex> guard(registryLock);
    registry().insert_or_assign(dialogType, std::move(layout));
}

DialogLayout LayoutFor(const Dialog& dialog) {
    {
        std::lock_guard<std::mutex> guard(registryLock);
        auto it = registry().find(std::type_index(typeid(dialog)));
        // Returns a copy made under the lock, so a later registration cannot change a layout in
        // use.
        if (it != registry().end()) return it->second;
    }
    return StackedLayout(dialog);
}

DialogLayout StackedLayout(const Dialog& dialog) {
    DialogLayout layout;
    const bool icon = dialog.Icon(true) != 0;
    const int left = kMargin + (icon ? kIconSize + kMargin : 0);
    if (icon) layout.decorations.push_back({Decoration::Kind::Icon, "", {kMargin, kMargin, kIconSize, kIconSize}});

    int y = kMargin;
    std::vector<const Control*> buttons;
    for (const Control* c : dialog.Controls()) {
        // Buttons are set aside because their row can be placed only when the height of the other
        // controls is known.
        if (dynamic_cast<const Button*>(c)) {
            buttons.push_back(c);
            continue;
        }
        int h = kLineHeight;
        if (dynamic_cast<const Grid*>(c)) h = 160;
        layout.controls.push_back({c->Id(), {left, y, kBodyWidth, h}, 0});
        y += h + 6;
    }
    // Keeps the button row below the icon: a single text line ends at 12 + 24 + 6 = 42, but the
    // icon needs 12 + 32 + 6 = 50.
    if (icon) y = std::max(y, kMargin + kIconSize + 6);
    layout.width = left + kBodyWidth + kMargin;

    int x = layout.width - kMargin - kButtonWidth;
    y += 6;
    // Goes from the last button to the first, since x moves leftwards; the row then reads in the
    // dialog's own order. Without an icon the width is 324, the last button sits at x 224 and the
    // one before it at 128.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        uint32_t style = (*it)->Id() == static_cast<int>(kIdOk) ? kDefaultButton : 0;
        layout.controls.push_back({(*it)->Id(), {x, y, kButtonWidth, kButtonHeight}, style});
        x -= kButtonWidth + 8;
    }
    layout.height = y + (buttons.empty() ? 0 : kButtonHeight) + kMargin;
    return layout;
}

}  // namespace ui::fltk
