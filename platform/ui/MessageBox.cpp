// Message boxes go to whichever back end runs.
#include "platform/ui/MessageBox.h"

#include "platform/ui/Backend.h"

namespace ui {

int MessageBox(Dialog* owner, const std::string& text, const std::string& caption, uint32_t flags) {
    return CurrentBackend().ShowMessageBox(owner, text, caption, flags);
}

}  // namespace ui
