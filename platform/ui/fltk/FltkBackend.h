// The UI layer's window back end on FLTK 1.3 (X11), chosen when an X display opens.
//
// Threads: FLTK is used on the GUI thread only (the one that opened the back end, which
// runs the dialogs). Other threads change the model and only mark what changed; an
// Fl::awake wakes the GUI thread, which copies the changes into the widgets. Posted and
// sent messages keep the layer's semantics (a send that times out before its handler
// started is withdrawn); every loop on the GUI thread - a dialog's, a message box's, an
// open menu's or list's - keeps serving every open dialog's messages and timers, as one
// Windows message loop serves every window of its thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/fltk/ControlView.h"

class Fl_Menu_Item;
class Fl_Widget;

namespace ui::fltk {

class DialogWindow;
class MessageBoxWindow;
class TrayDock;

class FltkBackend : public Backend, public ViewHost {
public:
    // Opens the display named by DISPLAY on the calling thread, which becomes the GUI
    // thread. Null when no display opens, or when one was opened before in this process.
    static std::unique_ptr<FltkBackend> Open();
    ~FltkBackend() override;
    FltkBackend(const FltkBackend&) = delete;
    FltkBackend& operator=(const FltkBackend&) = delete;

    // --- Backend ------------------------------------------------------------------------
    bool Interactive() const override { return true; }
    void WaitForEvents(uint32_t maxMs) override;
    void Wake() override;
    void DialogOpened(Dialog& dialog) override;
    void DialogClosed(Dialog& dialog) override;
    void WindowChanged(Dialog& dialog) override;
    void ControlChanged(Control& control) override;
    void TrayChanged(TrayIcon& tray, bool iconShown) override;
    // From another thread the box is shown by the GUI thread and the caller waits for the
    // answer; with no window open it is written to standard error and answered OK.
    int ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption,
                       uint32_t flags) override;
    uint32_t TrackPopupMenu(Dialog& owner, const Menu& menu) override;

    // --- ViewHost -----------------------------------------------------------------------
    void RunNestedLoop(const std::function<bool()>& done) override;
    void AnchorNextPopup(Fl_Widget& under) override;
    void TrayMouse(uint32_t mouseMessage) override;
    bool IconInTray() const override;
    bool TrayIconShown() const override;

    // --- The running program ----------------------------------------------------------
    // SIGINT and SIGTERM close the main window as its close box does. With a probe prefix,
    // SIGUSR1 writes the widget dump to prefix + ".txt" and a screenshot of the main window
    // to prefix + ".png" (the text last, each through a rename).
    void CatchSignals(const std::string& probePrefix);
    // GUI thread: handles every open dialog's messages and due timers, shows answers to
    // message boxes asked for by other threads, and copies model changes into the widgets.
    void ServeDialogs();
    // GUI thread: the widgets of every open window, as text lines.
    std::string DescribeWindows() const;
    bool WriteProbe(const std::string& prefix);

    DialogWindow* WindowOf(const Dialog& dialog) const;
    DialogWindow* MainWindow() const;  // the window of the dialog opened first
    TrayDock& Dock() { return *dock_; }

    // Test hooks. A popup runner stands in for FLTK's menu loop: it gets the items (and
    // the widget the menu drops down from, or null for a menu at the cursor) and returns
    // the item chosen or null. A box observer sees each message box once it is shown.
    using PopupRunner = std::function<const Fl_Menu_Item*(const Fl_Menu_Item* items, Fl_Widget* anchor)>;
    void SetPopupRunner(PopupRunner runner) { popupRunner_ = std::move(runner); }
    using BoxObserver = std::function<void(MessageBoxWindow&)>;
    void SetBoxObserver(BoxObserver observer) { boxObserver_ = std::move(observer); }

private:
    FltkBackend();
    struct OpenWindow {
        Dialog* dialog;
        DialogWindow* window;
    };
    struct ForeignBox {
        Dialog* owner;
        std::string text, caption;
        uint32_t flags;
        std::promise<int> answer;
    };

    bool onGuiThread() const { return std::this_thread::get_id() == guiThread_; }
    bool isOpen(const Dialog* dialog) const;
    void requestSync();
    void syncPending();
    void pullTray();
    void waitOnce(uint32_t maxMs);
    uint32_t nestedTickMs() const;
    bool boxAbandoned(const Dialog* owner) const;
    int runMessageBox(Dialog* owner, const std::string& text, const std::string& caption, uint32_t flags);
    void serveForeignBoxes();
    void answerForeignBoxes(const Dialog* owner, bool all);
    void takeSignalRequests();

    static void onAwake(void* self);
    static void onTimeout(void* self);
    static void onMenuCheck(void* self);
    static void onMenuTick(void* self);
    static void onSignalPipe(int fd, void* self);
    static int onXEvent(void* event, void* self);

    const std::thread::id guiThread_;
    std::vector<OpenWindow> windows_;  // GUI thread; in the order the dialogs opened
    std::atomic<int> openWindows_{0};
    std::unique_ptr<TrayDock> dock_;
    Fl_Widget* anchor_ = nullptr;
    PopupRunner popupRunner_;
    BoxObserver boxObserver_;
    bool servingForeign_ = false;
    bool abandonBoxes_ = false;

    mutable std::mutex mutex_;  // guards the members below
    std::set<Control*> dirtyControls_;
    std::set<Dialog*> dirtyWindows_;
    bool trayDirty_ = false;
    TrayIcon* trayTarget_ = nullptr;
    int trayIcon_ = 0;
    std::string trayTip_;
    std::deque<std::unique_ptr<ForeignBox>> foreignBoxes_;

    std::atomic<bool> syncQueued_{false};
    int signalRead_ = -1, signalWrite_ = -1;
    std::string probePrefix_;
    bool closeRequested_ = false, probeRequested_ = false;
};

// The program's choice of back end: installs a window back end when an X display opens
// and returns it (it lives as long as the process); null, and nothing changed, without one.
FltkBackend* InstallWindowBackend();

}  // namespace ui::fltk
