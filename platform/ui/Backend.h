// What a UI back end does for the layer: waiting for and waking the dialog's message loop,
// showing what the model changed, message boxes and pop-up menus. The model classes keep
// every piece of state themselves, so a back end only presents it; the program never
// depends on which back end runs.
#pragma once
#include <cstdint>
#include <string>

namespace ui {

class Control;
class Dialog;
class LogBox;
class Menu;
class TrayIcon;

class Backend {
public:
    virtual ~Backend() = default;

    // False when no person can answer (no window): nested modal dialogs then end at once.
    virtual bool Interactive() const = 0;

    // GUI thread: blocks until Wake is called or maxMs ms have passed.
    virtual void WaitForEvents(uint32_t maxMs) = 0;
    // Any thread: makes a pending or the next WaitForEvents return.
    virtual void Wake() = 0;

    // Notices of the model; they may come from any thread.
    virtual void DialogOpened(Dialog&) {}
    virtual void DialogClosed(Dialog&) {}
    virtual void WindowChanged(Dialog&) {}  // title, show state or icon
    virtual void ControlChanged(Control&) {}
    virtual void LogLineAdded(LogBox&, const std::string&) {}
    // iconShown: Show was called (an icon number, or 0 for a removal); otherwise the tooltip.
    virtual void TrayChanged(TrayIcon&, bool /*iconShown*/) {}

    // A message box; returns the command of the button chosen (kIdOk for an OK box).
    virtual int ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption,
                               uint32_t flags) = 0;
    // Shows a pop-up menu; returns the chosen command, 0 when none was chosen.
    virtual uint32_t TrackPopupMenu(Dialog& owner, const Menu& menu) = 0;
};

// The back end the process uses; a headless one unless another was installed. Tests
// install their own; nullptr restores the default.
Backend& CurrentBackend();
void SetBackend(Backend* backend);

}  // namespace ui
