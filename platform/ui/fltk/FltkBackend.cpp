// The window back end: the GUI thread's loops, the hand-over of model changes from other
// threads, message boxes, pop-up menus, the tray (docked or shown in the window) and the
// program's signals.
#include "platform/ui/fltk/FltkBackend.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "platform/ui/Dialog.h"
#include "platform/ui/Message.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/fltk/DialogWindow.h"
#include "platform/ui/fltk/MenuItems.h"
#include "platform/ui/fltk/MessageBoxWindow.h"
#include "platform/ui/fltk/TrayDock.h"
#include "platform/ui/fltk/WindowLayout.h"

namespace ui::fltk {
namespace {

// Fl::wait's "until something happens".
constexpr double kForever = 1e20;
// Longest sleep of a nested loop: timers of the dialogs are checked this often while a
// message box, menu or list is open; without timers the loops wake on posts alone.
constexpr uint32_t kTimerTickMs = 100;
constexpr uint32_t kIdleTickMs = 250;

std::atomic<bool> displayOpened{false};

// The signal handlers may only write to the pipe.
std::atomic<int> signalPipe{-1};

void onSignal(int signo) {
    int fd = signalPipe.load();
    if (fd < 0) return;
    char b = signo == SIGUSR1 ? 'p' : 'c';
    ssize_t ignored = write(fd, &b, 1);
    (void)ignored;
}

bool writeTextFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace

std::unique_ptr<FltkBackend> FltkBackend::Open() {
    if (displayOpened.load()) return nullptr;
    // FLTK ends the program when it cannot open a display, so the display is opened here.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    displayOpened.store(true);
    fl_open_display(display);
    return std::unique_ptr<FltkBackend>(new FltkBackend());
}

FltkBackend::FltkBackend() : guiThread_(std::this_thread::get_id()) {
    Fl::lock();  // starts FLTK's thread support, which Fl::awake needs
    FL_NORMAL_SIZE = 12;
    Fl::add_system_handler(onXEvent, this);
    dock_ = std::make_unique<TrayDock>(*this);
    dock_->OnChange([this] {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            trayDirty_ = true;
        }
        requestSync();
    });
}

FltkBackend::~FltkBackend() {
    Fl::remove_system_handler(onXEvent);
    if (signalRead_ >= 0) {
        Fl::remove_fd(signalRead_);
        int mine = signalWrite_;
        signalPipe.compare_exchange_strong(mine, -1);
        close(signalRead_);
        close(signalWrite_);
    }
    for (OpenWindow& w : windows_) {
        w.window->Detach();
        delete w.window;
    }
    windows_.clear();
    dock_.reset();
}

// --- Loops -------------------------------------------------------------------------------

void FltkBackend::WaitForEvents(uint32_t maxMs) {
    if (!onGuiThread()) {
        // A dialog run on another thread has no window; it only polls its queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(maxMs, 10)));
        return;
    }
    ServeDialogs();
    waitOnce(maxMs);
}

void FltkBackend::waitOnce(uint32_t maxMs) {
    if (maxMs == 0) {
        Fl::check();
        return;
    }
    // The next dialog timer (or the loop's longest sleep) is an FLTK timeout: Fl::wait
    // returns when it fires, on any window event and on every Fl::awake.
    Fl::add_timeout(maxMs / 1000.0, onTimeout, this);
    Fl::wait(kForever);
    Fl::remove_timeout(onTimeout, this);
}

void FltkBackend::onTimeout(void*) {}

void FltkBackend::Wake() { Fl::awake(static_cast<void*>(nullptr)); }

uint32_t FltkBackend::nestedTickMs() const {
    for (const OpenWindow& w : windows_) {
        if (w.dialog->TimerCount() != 0) return kTimerTickMs;
    }
    return kIdleTickMs;
}

void FltkBackend::RunNestedLoop(const std::function<bool()>& done) {
    while (!done()) {
        ServeDialogs();
        if (done()) break;
        waitOnce(nestedTickMs());
    }
}

bool FltkBackend::isOpen(const Dialog* dialog) const {
    return std::any_of(windows_.begin(), windows_.end(), [dialog](const OpenWindow& w) { return w.dialog == dialog; });
}

void FltkBackend::ServeDialogs() {
    if (!onGuiThread()) return;
    takeSignalRequests();
    std::vector<Dialog*> open;
    for (const OpenWindow& w : windows_) open.push_back(w.dialog);
    // A dialog opened inside one that has ended cannot outlive it (a close while the
    // About box is up): it ends too, so the loops unwind.
    bool outerEnded = false;
    for (Dialog* d : open) {
        if (!isOpen(d)) continue;  // closed by a handler of an earlier one
        if (outerEnded) {
            d->EndDialog(kIdCancel);
            continue;
        }
        if (d->HasEnded()) {
            outerEnded = true;
            continue;
        }
        d->DispatchPending();
    }
    serveForeignBoxes();
    syncPending();
    if (probeRequested_) {
        probeRequested_ = false;
        if (!probePrefix_.empty()) WriteProbe(probePrefix_);
    }
}

// --- Model changes -------------------------------------------------------------------------

void FltkBackend::requestSync() {
    if (syncQueued_.exchange(true)) return;
    if (Fl::awake(onAwake, this) != 0) syncQueued_.store(false);  // the next loop round syncs anyway
}

void FltkBackend::onAwake(void* self) {
    auto* backend = static_cast<FltkBackend*>(self);
    backend->syncQueued_.store(false);
    backend->syncPending();
}

void FltkBackend::DialogOpened(Dialog& dialog) {
    if (!onGuiThread()) return;
    const bool main = windows_.empty();
    auto* window = new DialogWindow(dialog, *this, LayoutFor(dialog), main);
    if (!main) {
        window->set_modal();
        // Over the window it was opened from, as a dialog box owned by it appears.
        DialogWindow* owner = windows_.back().window;
        if (owner->shown()) {
            window->position(std::max(owner->x() + (owner->w() - window->w()) / 2, 0),
                             std::max(owner->y() + (owner->h() - window->h()) / 2, 0));
        }
    }
    windows_.push_back({&dialog, window});
    openWindows_.fetch_add(1);
    window->PullControls();
    {
        // Shown at the next round, after OnInitDialog has set it up.
        std::lock_guard<std::mutex> guard(mutex_);
        dirtyWindows_.insert(&dialog);
        trayDirty_ = true;
    }
    requestSync();
}

void FltkBackend::DialogClosed(Dialog& dialog) {
    if (!onGuiThread()) return;
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const OpenWindow& w) { return w.dialog == &dialog; });
    if (it == windows_.end()) return;
    const bool wasMain = it == windows_.begin();
    DialogWindow* window = it->window;
    windows_.erase(it);
    openWindows_.fetch_sub(1);
    window->Detach();
    Fl::delete_widget(window);  // not now: an event of this window may be on the stack
    if (wasMain) {
        // The program is ending: nobody is left to bring a window back from the tray.
        {
            std::lock_guard<std::mutex> guard(mutex_);
            trayTarget_ = nullptr;
            trayIcon_ = 0;
        }
        dock_->Remove();
    }
    answerForeignBoxes(&dialog, windows_.empty());
}

void FltkBackend::WindowChanged(Dialog& dialog) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dirtyWindows_.insert(&dialog);
    }
    requestSync();
}

void FltkBackend::ControlChanged(Control& control) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dirtyControls_.insert(&control);
    }
    requestSync();
}

void FltkBackend::TrayChanged(TrayIcon& tray, bool) {
    // Read before taking our lock: the tray has a lock of its own.
    const int icon = tray.Visible() ? tray.Icon() : 0;
    const std::string tip = tray.Tooltip();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Kept only while a window is open: the tray object belongs to the main dialog.
        if (openWindows_.load() > 0) {
            trayTarget_ = &tray;
            trayIcon_ = icon;
            trayTip_ = tip;
        }
        trayDirty_ = true;
    }
    requestSync();
}

void FltkBackend::syncPending() {
    if (!onGuiThread()) return;
    std::set<Control*> controls;
    std::set<Dialog*> dialogs;
    bool tray;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        controls.swap(dirtyControls_);
        dialogs.swap(dirtyWindows_);
        tray = trayDirty_;
        trayDirty_ = false;
    }
    // Pointers of closed dialogs and controls are only compared here, never followed.
    if (tray) pullTray();
    for (const OpenWindow& w : windows_) {
        if (dialogs.count(w.dialog)) w.window->PullWindow();
    }
    for (Control* c : controls) {
        for (const OpenWindow& w : windows_) {
            if (ControlView* v = w.window->ViewOf(c)) v->Pull();
        }
    }
}

// --- Tray ------------------------------------------------------------------------------------

void FltkBackend::pullTray() {
    int icon;
    std::string tip;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        icon = trayIcon_;
        tip = trayTip_;
    }
    if (icon != 0 && dock_->TrayPresent()) {
        dock_->Show(icon, tip);
    } else {
        dock_->Remove();
    }
    // The window shows the icon while no tray holds it.
    if (DialogWindow* main = MainWindow()) {
        main->ShowIndicator(dock_->Embedded() ? 0 : icon, tip);
        main->PullWindow();  // its icon, and "hidden" becomes hide or iconify
    }
}

bool FltkBackend::IconInTray() const { return dock_->Embedded() && TrayIconShown(); }

bool FltkBackend::TrayIconShown() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return trayIcon_ != 0;
}

void FltkBackend::TrayMouse(uint32_t mouseMessage) {
    TrayIcon* tray;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        tray = trayTarget_;
    }
    if (tray) tray->Notify(mouseMessage);
}

// --- Message boxes -------------------------------------------------------------------------

int FltkBackend::ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption, uint32_t flags) {
    if (onGuiThread()) return runMessageBox(owner, text, caption, flags);
    std::future<int> answer;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (openWindows_.load() > 0) {
            auto box = std::make_unique<ForeignBox>();
            box->owner = owner;
            box->text = text;
            box->caption = caption;
            box->flags = flags;
            answer = box->answer.get_future();
            foreignBoxes_.push_back(std::move(box));
        }
    }
    if (!answer.valid()) {
        std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
        return static_cast<int>(kIdOk);
    }
    Wake();
    return answer.get();
}

bool FltkBackend::boxAbandoned(const Dialog* owner) const {
    if (abandonBoxes_) return true;
    // A box goes with its owner, as an owned window does.
    if (owner) return !isOpen(owner) || owner->HasEnded();
    return !windows_.empty() && windows_.front().dialog->HasEnded();
}

int FltkBackend::runMessageBox(Dialog* owner, const std::string& text, const std::string& caption, uint32_t flags) {
    MessageBoxWindow box(text, caption, flags);
    DialogWindow* over = owner ? WindowOf(*owner) : nullptr;
    box.PlaceOver(over ? over : MainWindow());
    box.show();
    if (boxObserver_) boxObserver_(box);
    RunNestedLoop([&] { return box.Answered() || boxAbandoned(owner); });
    box.hide();
    return static_cast<int>(kIdOk);  // an OK box has no other answer
}

void FltkBackend::serveForeignBoxes() {
    if (servingForeign_) return;  // one at a time; the loop of the one shown serves the rest later
    servingForeign_ = true;
    for (;;) {
        std::unique_ptr<ForeignBox> box;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (foreignBoxes_.empty()) break;
            box = std::move(foreignBoxes_.front());
            foreignBoxes_.pop_front();
        }
        Dialog* owner = box->owner && isOpen(box->owner) ? box->owner : nullptr;
        box->answer.set_value(runMessageBox(owner, box->text, box->caption, box->flags));
    }
    servingForeign_ = false;
}

void FltkBackend::answerForeignBoxes(const Dialog* owner, bool all) {
    std::deque<std::unique_ptr<ForeignBox>> answered;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = foreignBoxes_.begin(); it != foreignBoxes_.end();) {
            if (all || (*it)->owner == owner) {
                answered.push_back(std::move(*it));
                it = foreignBoxes_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& box : answered) {
        // Nobody can read it any more: keep the text where a person may still see it.
        std::fprintf(stderr, "%s%s%s\n", box->caption.c_str(), box->caption.empty() ? "" : ": ", box->text.c_str());
        box->answer.set_value(static_cast<int>(kIdOk));
    }
}

// --- Pop-up menus ----------------------------------------------------------------------------

void FltkBackend::AnchorNextPopup(Fl_Widget& under) { anchor_ = &under; }

uint32_t FltkBackend::TrackPopupMenu(Dialog&, const Menu& menu) {
    Fl_Widget* anchor = anchor_;
    anchor_ = nullptr;
    MenuItems items(menu);
    if (!items.Items()) return 0;
    if (popupRunner_) return MenuItems::CommandOf(popupRunner_(items.Items(), anchor));
    if (!onGuiThread()) return 0;

    // FLTK's menu loop runs inside; a check and a tick keep the dialogs served meanwhile.
    Fl::add_check(onMenuCheck, this);
    Fl::add_timeout(kTimerTickMs / 1000.0, onMenuTick, this);
    const Fl_Menu_Item* chosen;
    if (anchor && anchor->window()) {
        // pulldown() places by the window of the last event; aim at the anchor's window.
        Fl_Window* win = anchor->window();
        const int rootX = win->x_root() + anchor->x(), rootY = win->y_root() + anchor->y() + anchor->h();
        const int dx = Fl::event_x_root() - Fl::event_x(), dy = Fl::event_y_root() - Fl::event_y();
        chosen = items.Items()->pulldown(rootX - dx, rootY - dy, 0, 0);
    } else {
        chosen = items.Items()->popup(Fl::event_x(), Fl::event_y());
    }
    Fl::remove_timeout(onMenuTick, this);
    Fl::remove_check(onMenuCheck, this);
    return MenuItems::CommandOf(chosen);
}

void FltkBackend::onMenuCheck(void* self) { static_cast<FltkBackend*>(self)->ServeDialogs(); }

void FltkBackend::onMenuTick(void* self) { Fl::repeat_timeout(kTimerTickMs / 1000.0, onMenuTick, self); }

// The window manager's state of our windows (minimised or not), from raw X events.
int FltkBackend::onXEvent(void* event, void* self) {
    const XEvent& ev = *static_cast<XEvent*>(event);
    if (ev.type != PropertyNotify) return 0;
    static const Atom wmState = XInternAtom(fl_display, "WM_STATE", False);
    if (ev.xproperty.atom != wmState || ev.xproperty.state != PropertyNewValue) return 0;
    auto* backend = static_cast<FltkBackend*>(self);
    for (const OpenWindow& w : backend->windows_) {
        if (!w.window->shown() || fl_xid(w.window) != ev.xproperty.window) continue;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(fl_display, ev.xproperty.window, wmState, 0, 2, False, wmState, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            if (format == 32 && count >= 1) w.window->WindowManagerState(reinterpret_cast<long*>(data)[0]);
            XFree(data);
        }
        break;
    }
    return 0;  // FLTK handles the event as well
}

// --- Windows, probe and signals ---------------------------------------------------------

DialogWindow* FltkBackend::WindowOf(const Dialog& dialog) const {
    for (const OpenWindow& w : windows_) {
        if (w.dialog == &dialog) return w.window;
    }
    return nullptr;
}

DialogWindow* FltkBackend::MainWindow() const { return windows_.empty() ? nullptr : windows_.front().window; }

std::string FltkBackend::DescribeWindows() const {
    std::string out;
    int icon;
    std::string tip;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        icon = trayIcon_;
        tip = trayTip_;
    }
    out += std::string("tray present=") + (dock_->TrayPresent() ? "1" : "0") +
           " embedded=" + (dock_->Embedded() ? "1" : "0") + " icon=" + std::to_string(icon) + "\n";
    for (const OpenWindow& w : windows_) w.window->Describe(out);
    return out;
}

bool FltkBackend::WriteProbe(const std::string& prefix) {
    syncPending();
    std::string dump = DescribeWindows();
    DialogWindow* main = MainWindow();
    const bool shot = main && main->WriteScreenshot(prefix + ".png");
    dump += std::string("screenshot ") + (shot ? "1" : "0") + "\n";
    return writeTextFile(prefix + ".txt", dump);
}

void FltkBackend::CatchSignals(const std::string& probePrefix) {
    if (signalRead_ < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
        signalRead_ = fds[0];
        signalWrite_ = fds[1];
        Fl::add_fd(signalRead_, FL_READ, onSignalPipe, this);
    }
    probePrefix_ = probePrefix;
    signalPipe.store(signalWrite_);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    if (!probePrefix_.empty()) sigaction(SIGUSR1, &sa, nullptr);
}

void FltkBackend::onSignalPipe(int fd, void* self) {
    auto* backend = static_cast<FltkBackend*>(self);
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == 'p') backend->probeRequested_ = true;
            if (buf[i] == 'c') backend->closeRequested_ = true;
        }
    }
    backend->Wake();
}

void FltkBackend::takeSignalRequests() {
    if (!closeRequested_) return;
    closeRequested_ = false;
    if (windows_.empty()) {
        abandonBoxes_ = true;  // a box before any window (the start-up error) must not hold the stop
        return;
    }
    windows_.front().dialog->Post(kClose, 0, 0);
}

FltkBackend* InstallWindowBackend() {
    // Lives as long as the process: windows and the tray may be touched until it ends.
    static FltkBackend* installed = FltkBackend::Open().release();
    if (installed) SetBackend(installed);
    return installed;
}

}  // namespace ui::fltk
