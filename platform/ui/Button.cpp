// Button clicks become commands of the owning dialog.
#include "platform/ui/Button.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Message.h"

namespace ui {

bool Button::Click() {
    if (!IsEnabled() || !Owner()) return false;
    return Owner()->Post(kCommand, static_cast<uintptr_t>(Id()), 0);
}

}  // namespace ui
