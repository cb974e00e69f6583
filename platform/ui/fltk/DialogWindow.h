// The window of one dialog: its menu bar, the frames and labels of its layout, a view per
// placed control and, in the main window, the tray icon's stand-in for desktops without a
// tray. The window copies the dialog's title, icon and show state when told to, and turns
// the close box, Escape and the window manager's minimise and restore into the dialog's
// messages, as the Windows dialog gets them. Minimise and restore are read from the
// window manager's WM_STATE, not from unmapping: many window managers unmap the windows of
// other workspaces, and that must not send the window into the tray.
#pragma once
#include <FL/Fl_Double_Window.H>

#include <map>
#include <string>
#include <vector>

#include "platform/ui/fltk/ControlView.h"
#include "platform/ui/fltk/WindowLayout.h"

namespace ui {
class Control;
class Dialog;
}

namespace ui::fltk {

class MenuBarRow;
class TrayIndicator;

class DialogWindow : public Fl_Double_Window {
public:
    DialogWindow(Dialog& dialog, ViewHost& host, const DialogLayout& layout, bool mainWindow);
    ~DialogWindow() override;

    // Title, icon, menus and show state from the dialog.
    void PullWindow();
    // Every view from its control.
    void PullControls();
    // The dialog has closed: the window is hidden and nothing touches the model again.
    void Detach();
    Dialog* Model() const { return dialog_; }

    ControlView* ViewOf(const Control* control) const;
    ControlView* ViewById(int id) const;
    const std::vector<ControlView*>& Views() const { return views_; }
    MenuBarRow* MenuRow() const { return menuRow_; }
    TrayIndicator* Indicator() const { return indicator_; }
    // The tray stand-in's state: an icon shown in the window, or none.
    void ShowIndicator(int icon, const std::string& tooltip);
    // Icon number shown as the window's icon.
    int WindowIcon() const { return windowIcon_; }

    // The window's widgets as text lines, for the widget dump.
    void Describe(std::string& out) const;
    // Writes what the window shows on the screen as a PNG file; false when it is not on
    // the screen or the file could not be written.
    bool WriteScreenshot(const std::string& path);

    // The window manager's WM_STATE of the window changed: iconic (the person minimised
    // it) or normal (restored from the taskbar). Other states (withdrawn) mean nothing here.
    void WindowManagerState(long state);

private:
    static void onCloseBox(Fl_Widget*, void*);
    void build(const DialogLayout& layout, int top);
    void pullState();
    void pullShowState();

    Dialog* dialog_;
    ViewHost& host_;
    const bool main_;
    MenuBarRow* menuRow_ = nullptr;
    TrayIndicator* indicator_ = nullptr;
    std::vector<ControlView*> views_;  // children of the window; FLTK deletes them
    std::map<const Control*, ControlView*> byControl_;
    std::vector<std::string> frames_;
    std::string title_;
    int windowIcon_ = 0;
    unsigned long watchedXid_ = 0;
};

}  // namespace ui::fltk
