// Message boxes through the current back end (headless: written to standard error and
// recorded). Flags keep their Windows values; the server uses OK boxes only.
#pragma once
#include <cstdint>
#include <string>

namespace ui {

class Dialog;

constexpr uint32_t kMbOk = 0x0000;
constexpr uint32_t kMbIconError = 0x0010;

// Shows a box owned by a dialog (or by nobody) and returns the command of the button
// chosen: kIdOk for an OK box. May be called from any thread.
int MessageBox(Dialog* owner, const std::string& text, const std::string& caption = "",
               uint32_t flags = kMbOk);

}  // namespace ui
