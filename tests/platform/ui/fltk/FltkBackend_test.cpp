// The window back end on a real X display (these tests skip without one; ctest runs them
// under xvfb-run). Mouse and key input arrives as X events sent to the windows, so FLTK
// delivers it the way it delivers a person's. Pinned: model changes from another thread
// reach the widgets; clicks, keys, the close box and Escape become the dialog's messages;
// every nested loop (message box, drop-down list, menu) keeps serving sends and timers;
// menus open through the dialog's command-update handler; a header click sorts under the
// wait cursor; the tray docks by XEmbed where a tray runs and shows in the window where
// none does; a closed dialog leaves nothing that touches it; the probe writes its files.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/EditField.h"
#include "platform/ui/Grid.h"
#include "platform/ui/LogBox.h"
#include "platform/ui/Message.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StaticText.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/fltk/ButtonView.h"
#include "platform/ui/fltk/DialogWindow.h"
#include "platform/ui/fltk/EditView.h"
#include "platform/ui/fltk/FltkBackend.h"
#include "platform/ui/fltk/GridView.h"
#include "platform/ui/fltk/LogDropDown.h"
#include "platform/ui/fltk/MenuBarRow.h"
#include "platform/ui/fltk/MessageBoxWindow.h"
#include "platform/ui/fltk/TextView.h"
#include "platform/ui/fltk/TrayDock.h"
#include "platform/ui/fltk/TrayIndicator.h"
#include "platform/ui/fltk/WindowLayout.h"

namespace {

using ui::fltk::DialogWindow;
using ui::fltk::FltkBackend;

// The tray icon reports with this message: wParam carries the icon's id, 131, and lParam the mouse
// event, such as kLButtonDblClk.
constexpr uint32_t kTrayMessage = 6740;
// The two kCmd ids are items of the Options menu and arrive as kCommand; kSysAbout is put in the
// system menu by a test and arrives as kSysCommand.
constexpr uint32_t kCmdTrayIcon = 32772, kCmdResetIcon = 32773, kSysAbout = 16;

// One display per process: the back end is opened once and kept.
FltkBackend* sharedBackend() {
    // The static initialiser runs once and release() gives up ownership, so the back end is never
    // destroyed. A failed Open leaves null here for the whole process, and SetUp then fails each
    // test instead of trying again.
    static FltkBackend* backend = FltkBackend::Open().release();
    return backend;
}

// Stands in for a real dialog: it records what reaches it, lets a test react through onMessage,
// and leaves most messages without effect so that one test can send several in a row.
class TestDialog : public ui::Dialog {
public:
    // The control ids given below must match the ones in registerTestLayout, which places the
    // controls by id.
    TestDialog() : ui::Dialog("Test window") {
        AddControl(button);
        AddControl(edit);
        AddControl(count);
        AddControl(log);
        AddControl(grid);
        ui::Menu& file = MenuBar().AppendPopup("&File");
        file.AppendItem(32771, "&Exit");
        ui::Menu& options = MenuBar().AppendPopup("Options");
        options.AppendItem(kCmdTrayIcon, "Tray Icon");
        options.AppendItem(kCmdResetIcon, "Reset Icon");
        tray.SetNotification(this, kTrayMessage);
        SetIcon(128, true);
    }
    // Destroy has to run in this destructor, while the controls and this class's OnMessage still
    // exist; by the time the base destructor runs, both are gone.
    ~TestDialog() override { Destroy(); }

    ui::Button button{1000, "Add File"};
    ui::EditField edit{1001};
    ui::StaticText count{1008};
    ui::LogBox log{1009};
    ui::Grid grid{1006, 1, 3, 1, 1};
    ui::TrayIcon tray{131};
    // What the menu handler below reads whenever a menu is about to open. A test only sets these
    // two and need not touch the menu.
    bool trayOn = true, alertOn = false;
    // Messages in arrival order, without kInitMenuPopup. Tests clear it before a step whose
    // message may already have come from an earlier one.
    std::vector<ui::Message> received;
    std::function<void(const ui::Message&)> onMessage;

    // Looks for a recorded message with this id and wParam. The default lParam of -1 means that
    // lParam is not compared, so a message whose lParam really is -1 cannot be asked for
    // specifically.
    bool Received(uint32_t id, uintptr_t wParam, intptr_t lParam = -1) const {
        for (const ui::Message& m : received) {
            if (m.id == id && m.wParam == wParam && (lParam == -1 || m.lParam == lParam)) return true;
        }
        return false;
    }

protected:
    intptr_t OnMessage(const ui::Message& m) override {
        // The menu about to open comes as a pointer in wParam. Check marks and graying are set at
        // this moment, so they follow the flags as they are now, not as they were when the menu
        // was built.
        if (m.id == ui::kInitMenuPopup) {
            auto* menu = reinterpret_cast<ui::Menu*>(m.wParam);
            menu->SetChecked(kCmdTrayIcon, trayOn);
            menu->SetEnabled(kCmdResetIcon, alertOn);
            return 0;
        }
        // Recorded before the hook runs, so a handler that starts a nested loop still leaves its
        // own message visible to Received.
        received.push_back(m);
        if (onMessage) onMessage(m);
        // Only system commands go on to the default handling, which changes State(). The close box
        // and Cancel stop at the return below, so they are recorded but do not end the dialog.
        if (m.id == ui::kSysCommand) return DefaultHandling(m);  // minimise and restore
        return 0;
    }
};

// Ties the layout to TestDialog by its C++ type. The y values count from below the menu bar: the
// edit field at 20 ends up at 20 + MenuBarRow::kHeight in the window.
void registerTestLayout() {
    ui::fltk::DialogLayout l;
    l.width = 420;
    l.height = 330;
    l.decorations = {{ui::fltk::Decoration::Kind::GroupBox, "Clients Information", {4, 4, 412, 250}},
                     {ui::fltk::Decoration::Kind::Label, "Line Cnt", {230, 20, 50, 24}}};
    l.controls = {{1001, {10, 20, 210, 24}, 0},
                  {1000, {300, 18, 100, 28}, ui::fltk::kDefaultButton},
                  {1008, {10, 50, 400, 20}, ui::fltk::kCentredText},
                  {1006, {10, 74, 400, 170}, 0},
                  {1009, {4, 290, 412, 26}, 0}};
    ui::fltk::RegisterDialogLayout(std::type_index(typeid(TestDialog)), l);
}

Time nextTime() {
    // FLTK tells a double click from two clicks by the events' times: keep them apart.
    static Time t = 1000000;
    // X times are in milliseconds, so each gesture starts 10 s after the previous one: the first
    // call gives 1010000, the next 1020000.
    return t += 10000;
}

// Builds one press or release and sends it through the X server to the window. Nothing is handled
// here: the event waits in the queue until the back end's loop runs next. The root position is
// just a copy of the window position.
void sendButton(Window w, int x, int y, int button, bool press, Time time) {
    XEvent ev{};
    ev.xbutton.type = press ? ButtonPress : ButtonRelease;
    ev.xbutton.display = fl_display;
    ev.xbutton.window = w;
    ev.xbutton.root = RootWindow(fl_display, fl_screen);
    ev.xbutton.time = time;
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.x_root = x;
    ev.xbutton.y_root = y;
    // X reports the buttons held before the event: none for a press, the button itself for its
    // release. For button 3 the shift is 2, which turns Button1Mask into Button3Mask.
    ev.xbutton.state = press ? 0 : static_cast<unsigned>(Button1Mask << (button - 1));
    ev.xbutton.button = static_cast<unsigned>(button);
    ev.xbutton.same_screen = True;
    XSendEvent(fl_display, w, True, press ? ButtonPressMask : ButtonReleaseMask, &ev);
    XFlush(fl_display);
}

// Press and release are 20 ms apart on one base time. The call returns before either is delivered,
// so the caller has to pump the loop to see the effect.
void click(Window w, int x, int y, int button = 1) {
    Time t = nextTime();
    sendButton(w, x, y, button, true, t);
    sendButton(w, x, y, button, false, t + 20);
}

void doubleClick(Window w, int x, int y) {
    // All four events share one base time, which puts the second press only 120 ms after the
    // first. Two calls of click would be 10 s apart and count as two single clicks.
    Time t = nextTime();
    sendButton(w, x, y, 1, true, t);
    sendButton(w, x, y, 1, false, t + 20);
    sendButton(w, x, y, 1, true, t + 120);
    sendButton(w, x, y, 1, false, t + 140);
}

// Sends a press and a release to the top-level window; which widget gets the key is then decided
// by FLTK's own focus. Modifiers go in state, for example Mod1Mask for Alt.
void sendKey(Window w, KeySym sym, unsigned state = 0) {
    XEvent ev{};
    ev.xkey.type = KeyPress;
    ev.xkey.display = fl_display;
    ev.xkey.window = w;
    ev.xkey.root = RootWindow(fl_display, fl_screen);
    ev.xkey.time = nextTime();
    // Key events carry a keycode, not a symbol, so the symbol is looked up in the server's
    // keyboard map; a symbol that no key produces gives 0.
    ev.xkey.keycode = XKeysymToKeycode(fl_display, sym);
    ev.xkey.state = state;
    ev.xkey.same_screen = True;
    XSendEvent(fl_display, w, True, KeyPressMask, &ev);
    // The same structure serves for the release: only the type changes, and time, key and
    // modifiers stay as they were.
    ev.xkey.type = KeyRelease;
    XSendEvent(fl_display, w, True, KeyReleaseMask, &ev);
    XFlush(fl_display);
}

// Sends what a window manager sends when the close box is clicked: a WM_PROTOCOLS message whose
// first value is WM_DELETE_WINDOW. It is a request, so the window stays until the program acts on
// it.
void sendCloseBox(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, X delivers the message to the client that created the window,
    // whatever events it has selected.
    XSendEvent(fl_display, w, False, NoEventMask, &ev);
    XFlush(fl_display);
}

// A freedesktop tray manager of our own on a second connection: owns the tray selection,
// announces itself, embeds an icon that asks to be docked (keeping it in its save-set, as
// real trays do) and, at Quit, goes away as a tray that ends does.
class FakeTray {
public:
    FakeTray() {
        // The separate connection makes this a client of its own for the X server, so closing it
        // ends the tray without touching FLTK's connection.
        d_ = XOpenDisplay(nullptr);
        const int screen = DefaultScreen(d_);
        const Window root = RootWindow(d_, screen);
        win_ = XCreateSimpleWindow(d_, root, 900, 0, 120, 30, 0, 0, 0);
        XMapWindow(d_, win_);
        char name[48];
        // The selection is named after the screen, so screen 0 gives _NET_SYSTEM_TRAY_S0.
        std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
        Atom selection = XInternAtom(d_, name, False);
        opcode_ = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
        // Ownership comes before the announcement below: a program that hears the announcement
        // looks up the selection's owner, and must find this window.
        XSetSelectionOwner(d_, selection, win_, CurrentTime);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = root;
        ev.xclient.message_type = XInternAtom(d_, "MANAGER", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = static_cast<long>(selection);
        ev.xclient.data.l[2] = static_cast<long>(win_);
        // Programs waiting for a tray listen on the root window for structure events, so the
        // message goes there under that mask. It carries the time, the selection and the owner's
        // window.
        XSendEvent(d_, root, False, StructureNotifyMask, &ev);
        XFlush(d_);
    }
    ~FakeTray() { Quit(); }

    // Handles the dock requests that have come in, without blocking: XPending tells whether an
    // event is there before XNextEvent takes it. The tray has no thread, so it answers only while
    // PumpUntil is given it or a test calls this.
    void Pump() {
        if (!d_) return;
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            // The second value of the message is the opcode, where 0 asks for docking, and the
            // third is the window to embed.
            if (e.type == ClientMessage && e.xclient.message_type == opcode_ && e.xclient.data.l[1] == 0) {
                docked = static_cast<Window>(e.xclient.data.l[2]);
                // When this connection closes, the server destroys the tray window with everything
                // inside it, except for save-set windows, which it moves back out. Without this
                // line the icon's window would die with the tray.
                XAddToSaveSet(d_, docked);
                XReparentWindow(d_, docked, win_, 4, 4);
                XMapWindow(d_, docked);
                XFlush(d_);
            }
        }
    }
    void Quit() {
        // Closing the connection also destroys the tray window and gives up the selection, which
        // is how others learn that the tray has gone. The null pointer makes a second Quit, from
        // the destructor, and a later Pump do nothing.
        if (d_) XCloseDisplay(d_);
        d_ = nullptr;
    }

    // The icon's window, 0 until a dock request has been handled. Quit leaves the last value in
    // place.
    Window docked = 0;

private:
    Display* d_ = nullptr;
    Window win_ = 0;
    Atom opcode_ = 0;
};

// Ends a dialog after 10 s unless cancelled first: a nested loop that stops serving the
// dialog then fails its test instead of hanging it.
class Watchdog {
public:
    // The dialog is held by reference and used from the thread, so it must outlive the watchdog.
    // Tests put the watchdog in an inner block around the one call it guards.
    explicit Watchdog(ui::Dialog& d)
        : thread_([this, &d] {
              std::unique_lock<std::mutex> lock(m_);
              // The predicate covers a cancel that comes before the wait starts, and wake-ups
              // without a cause. The result is false only when 10 s have passed uncancelled; the
              // dialog is then ended with -1, a result no test expects.
              if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return cancelled_; })) d.EndDialog(-1);
          }) {}
    ~Watchdog() {
        {
            // The lock is released at the end of this inner block, before the join. Held any
            // longer, it would keep the waiting thread from waking, and the join would never
            // return.
            std::lock_guard<std::mutex> guard(m_);
            cancelled_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool cancelled_ = false;
    // Declared last so that it is constructed last: the thread starts at once and uses the mutex,
    // the condition variable and the flag.
    std::thread thread_;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No DISPLAY at all means a skip, but one that is set and does not open is a failure, so a
        // broken test setup does not pass unnoticed.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display; ctest runs these under xvfb-run";
        backend = sharedBackend();
        ASSERT_NE(backend, nullptr) << "DISPLAY is set but does not open";
        ui::SetBackend(backend);
        registerTestLayout();
    }
    void TearDown() override {
        // Google Test calls TearDown after a skipped SetUp too; the back end is then still null
        // and there is nothing to undo.
        if (!backend) return;
        // The dialog goes first, while the back end is still installed; the loop then runs once so
        // that deletions put off until then happen inside this test.
        dialog.reset();
        backend->WaitForEvents(0);  // deferred deletions
        // The back end outlives the test, while the runner and the observer refer to the test's
        // local variables, so neither may stay set for the next test.
        backend->SetPopupRunner(nullptr);
        backend->SetBoxObserver(nullptr);
        ui::SetBackend(nullptr);
    }

    // Serves the loop until the condition holds; the bound only keeps a broken test from hanging.
    bool PumpUntil(const std::function<bool()>& condition, FakeTray* tray = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before anything is served, so one that already holds returns
        // true at once with no event handled. A test that waits for a new message therefore clears
        // the recorded ones first.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The tray shares this thread, so it has to get its turn between rounds; without it a
            // dock request would never be answered.
            if (tray) tray->Pump();
            backend->WaitForEvents(10);
        }
        return true;
    }

    // Creates the dialog and returns once its window is on the screen and can take input. A window
    // that does not appear is reported with EXPECT, since ASSERT works only in functions that
    // return void, so the test goes on.
    TestDialog& OpenDialog() {
        dialog = std::make_unique<TestDialog>();
        dialog->Create();
        EXPECT_TRUE(PumpUntil([&] { return Window() && Window()->shown() && Window()->visible(); }));
        // Let the first exposure be drawn before input is sent.
        for (int i = 0; i < 5; ++i) backend->WaitForEvents(10);
        return *dialog;
    }

    // Looked up anew on each call and null once the dialog is destroyed, so no stale pointer is
    // kept. Inside this class the name hides X's type Window, which is why that one is written
    // ::Window here.
    DialogWindow* Window() const { return dialog ? backend->WindowOf(*dialog) : nullptr; }
    ::Window Xid() const { return fl_xid(Window()); }
    template <class View>
    View* ViewOf(int id) const {
        // Null both when no widget has the id and when it is of another class than the one asked
        // for. The window itself must exist.
        return dynamic_cast<View*>(Window()->ViewById(id));
    }
    // The centre of a widget, in its window's coordinates.
    static std::pair<int, int> Centre(const Fl_Widget& w) { return {w.x() + w.w() / 2, w.y() + w.h() / 2}; }

    // Not owned. It stays null in a skipped test, which TearDown relies on.
    FltkBackend* backend = nullptr;
    std::unique_ptr<TestDialog> dialog;
};

// --- The window and changes from other threads --------------------------------------------------

TEST_F(WindowTest, ChangesMadeOnAnotherThreadReachTheWidgets) {
    TestDialog& d = OpenDialog();
    EXPECT_EQ(std::string(Window()->label()), "Test window");
    // The layout's height of 330 covers only the part below the menu bar.
    EXPECT_EQ(Window()->h(), 330 + ui::fltk::MenuBarRow::kHeight) << "the menu bar sits above the layout";
    auto* edit = ViewOf<ui::fltk::EditView>(1001);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->x(), 10);
    EXPECT_EQ(edit->y(), 20 + ui::fltk::MenuBarRow::kHeight);

    std::thread server([&d] {
        d.SetTitle("Qorv Server Version 2 (127.0.0.1:23147) Serving");
        d.grid.SetItemText(0, 0, "Client Name / IP");
        d.grid.SetColumnWidth(0, 175);
        d.grid.SetRowCount(2);
        d.grid.SetItemText(1, 0, "alice@home & co");
        d.grid.SetItemText(1, 1, "Unk");
        // AddString returns the index of the new line, so selecting it keeps the newest line in
        // view.
        d.log.SetCurSel(d.log.AddString("21/12 10:00:01  first"));
        d.log.SetCurSel(d.log.AddString("21/12 10:00:02  second"));
        d.count.SetText("1 Active clients");
        d.edit.SetText("work.txt");
        // This is the last change of the thread, and the wait below watches for it: the checks
        // that follow count on the earlier changes having arrived by then.
        d.button.Enable(false);
    });
    // After the join only the model is known to have changed. The widgets follow when this thread
    // serves its loop.
    server.join();

    auto* grid = ViewOf<ui::fltk::GridView>(1006);
    auto* log = ViewOf<ui::fltk::LogDropDown>(1009);
    auto* count = ViewOf<ui::fltk::TextView>(1008);
    auto* button = ViewOf<ui::fltk::ButtonView>(1000);
    ASSERT_TRUE(grid && log && count && button);
    ASSERT_TRUE(PumpUntil([&] { return !button->active(); }));
    EXPECT_EQ(std::string(Window()->label()), "Qorv Server Version 2 (127.0.0.1:23147) Serving");
    EXPECT_EQ(grid->CellRows(), 2);
    EXPECT_EQ(grid->Cell(0, 0), "Client Name / IP");
    EXPECT_EQ(grid->Cell(1, 0), "alice@home & co");
    EXPECT_EQ(grid->WidthOf(0), 175);
    // WidthOf is the view's own figure and col_width the one FLTK's table draws with; both must
    // follow the model.
    EXPECT_EQ(grid->col_width(0), 175);
    EXPECT_EQ(log->Lines().size(), 2u);
    EXPECT_EQ(log->EditText(), "21/12 10:00:02  second") << "the newest line is the one in view";
    EXPECT_EQ(count->Text(), "1 Active clients");
    EXPECT_EQ(std::string(edit->value()), "work.txt");
}

// --- Input ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, ClicksKeysAndTheCloseBoxBecomeTheDialogsMessages) {
    TestDialog& d = OpenDialog();
    auto* button = ViewOf<ui::fltk::ButtonView>(1000);
    auto* edit = ViewOf<ui::fltk::EditView>(1001);
    ASSERT_TRUE(button && edit);

    auto [bx, by] = Centre(*button);
    // FLTK places widgets relative to their window, so the centre can be used directly as the
    // event's position.
    click(Xid(), bx, by);
    EXPECT_TRUE(PumpUntil([&] { return d.Received(ui::kCommand, 1000); })) << "a click on the button";

    // Otherwise the command from the click would satisfy the wait for Enter.
    d.received.clear();
    sendKey(Xid(), XK_Return);
    EXPECT_TRUE(PumpUntil([&] { return d.Received(ui::kCommand, 1000); })) << "Enter presses the default button";

    sendKey(Xid(), XK_Escape);
    EXPECT_TRUE(PumpUntil([&] { return d.Received(ui::kCommand, ui::kIdCancel); })) << "Escape is Cancel";
    EXPECT_FALSE(d.Received(ui::kClose, 0));

    sendCloseBox(Xid());
    EXPECT_TRUE(PumpUntil([&] { return d.Received(ui::kClose, 0); })) << "the close box";

    // Setting the value from code does not run an FLTK widget's callback, so the next line runs it
    // as typing would. The model takes the text within that call, which is why no loop is served
    // before the check.
    edit->value("typed.txt");
    edit->do_callback();
    EXPECT_EQ(d.edit.Text(), "typed.txt");
}

// What a window manager does: it sets WM_STATE (ICCCM) on the window.
void setWmState(::Window w, long state) {
    Atom wmState = XInternAtom(fl_display, "WM_STATE", False);
    // Xlib takes 32-bit property data as an array of long, even where a long has 64 bits. The two
    // values are the state and the icon window, here none.
    long value[2] = {state, 0};
    XChangeProperty(fl_display, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(value), 2);
    XFlush(fl_display);
}

// First changes only the WM_STATE property, which must reach the dialog as system commands, and
// then only unmaps the window, which must not.
TEST_F(WindowTest, TheWindowManagersMinimiseAndRestoreReachTheDialog) {
    TestDialog& d = OpenDialog();
    setWmState(Xid(), IconicState);
    ASSERT_TRUE(PumpUntil([&] { return d.Received(ui::kSysCommand, ui::kScMinimize); }));
    EXPECT_EQ(d.State(), ui::Dialog::ShowState::Minimized);
    setWmState(Xid(), NormalState);
    ASSERT_TRUE(PumpUntil([&] { return d.Received(ui::kSysCommand, ui::kScRestore); }));
    EXPECT_EQ(d.State(), ui::Dialog::ShowState::Normal);

    // Window managers unmap the windows of other workspaces: that is no minimise.
    d.received.clear();
    XUnmapWindow(fl_display, Xid());
    // XSync waits until the server has carried out the unmap, and False keeps the resulting events
    // queued for the loop.
    XSync(fl_display, False);
    // One cannot wait for something not to happen, so a posted message marks the point: once it
    // has arrived and three more rounds have run, a minimise would have shown up.
    d.Post(ui::kUser + 7);
    ASSERT_TRUE(PumpUntil([&] { return d.Received(ui::kUser + 7, 0); }));
    for (int i = 0; i < 3; ++i) backend->WaitForEvents(0);
    EXPECT_FALSE(d.Received(ui::kSysCommand, ui::kScMinimize));
    // Unmapping went past FLTK, so the window is mapped again the same way before the test ends.
    XMapWindow(fl_display, Xid());
    XSync(fl_display, False);
}

// --- Nested loops ----------------------------------------------------------------------------------

TEST_F(WindowTest, AMessageBoxLoopServesSendsAndTimers) {
    TestDialog& d = OpenDialog();
    ui::fltk::MessageBoxWindow* box = nullptr;
    std::string shownText, shownCaption;
    std::atomic<int> sendStatus{-1};
    std::thread sender;
    backend->SetBoxObserver([&](ui::fltk::MessageBoxWindow& b) {
        box = &b;
        shownText = b.Text();
        shownCaption = b.Caption();
        // A send from another thread while the box is up, as the server thread's
        // registration of a new client: it must be served, not time out.
        sender = std::thread([&] {
            // Send blocks its caller until the dialog has handled the message or 5000 ms have
            // passed, so it has to come from another thread than the one running the box.
            sendStatus = static_cast<int>(d.Send(ui::kUser + 1, 0, 0, 5000));
        });
    });
    bool timerFired = false;
    // A chain that can only complete inside the box's loop: the served send starts the timer, the
    // timer presses the box, and that ends the MessageBox call below. If either is not served, the
    // watchdog steps in.
    d.onMessage = [&](const ui::Message& m) {
        if (m.id == ui::kUser + 1) d.SetTimer(7, 20);  // and a timer must fire in the box's loop
        if (m.id == ui::kTimer && m.wParam == 7) {
            d.KillTimer(7);
            timerFired = true;
            if (box) box->Press();
        }
    };
    {
        Watchdog watchdog(d);
        // The characters @ and & have a special meaning in FLTK labels and must come through as
        // plain text, and the Windows line end \r\n must arrive as \n.
        EXPECT_EQ(ui::MessageBox(&d, "Error, cant find listed file\r\n@ work & more"), static_cast<int>(ui::kIdOk));
    }
    // If the observer never ran, there is no thread to join, and joining an empty one would throw.
    if (sender.joinable()) sender.join();
    EXPECT_EQ(sendStatus.load(), static_cast<int>(ui::Dialog::SendStatus::Handled));
    EXPECT_TRUE(timerFired);
    EXPECT_EQ(shownText, "Error, cant find listed file\n@ work & more");
    EXPECT_EQ(shownCaption, "Error") << "a box without a caption, as on Windows";
}

TEST_F(WindowTest, AMessageBoxAskedForByAnotherThreadIsShownByTheGuiThread) {
    TestDialog& d = OpenDialog();
    std::string caption;
    backend->SetBoxObserver([&](ui::fltk::MessageBoxWindow& b) {
        caption = b.Caption();
        // Runs the OK button's callback as a click would, so the box is answered as soon as it is
        // up.
        b.OkButton().do_callback();
    });
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
        answer = ui::MessageBox(&d, "Warning: could not start an http request, Socket Dead!", "Qorv_Hub");
        done = true;
    });
    // The other thread waits for its answer while this one shows the box, so the loop is served
    // until the answer is there. Joining first would leave each thread waiting for the other.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    t.join();
    EXPECT_EQ(answer.load(), static_cast<int>(ui::kIdOk));
    EXPECT_EQ(caption, "Qorv_Hub");
}

TEST_F(WindowTest, TheLogListPicksALineWhileTheDialogKeepsBeingServed) {
    TestDialog& d = OpenDialog();
    d.log.AddString("line 0");
    d.log.SetCurSel(d.log.AddString("line 1"));
    auto* log = ViewOf<ui::fltk::LogDropDown>(1009);
    ASSERT_TRUE(PumpUntil([&] { return log->EditText() == "line 1"; }));
    // The pick comes from a handler: it runs only if the list's loop serves the dialog.
    d.onMessage = [&](const ui::Message& m) {
        if (m.id == ui::kUser + 2) log->ChooseFromList(0);
    };
    // Posted before the list opens, with no loop served in between, so the message is still
    // waiting when OpenList starts its own loop.
    d.Post(ui::kUser + 2);
    {
        Watchdog watchdog(d);
        EXPECT_EQ(log->OpenList(), 0);
    }
    // The model has the pick as soon as OpenList returns; the text in the view follows with the
    // next rounds of the loop, hence the wait below.
    EXPECT_EQ(d.log.CurSel(), 0);
    ASSERT_TRUE(PumpUntil([&] { return log->EditText() == "line 0"; }));
}

TEST_F(WindowTest, TheLogListFollowsTheModelPastItsBound) {
    TestDialog& d = OpenDialog();
    auto* log = ViewOf<ui::fltk::LogDropDown>(1009);
    ASSERT_NE(log, nullptr);
    const size_t bound = d.log.MaxLines();
    // Both while the view keeps up and when many lines come between two pulls.
    for (size_t burst : {size_t{1}, bound / 2, bound + 7}) {
        SCOPED_TRACE(burst);
        // No event is served during a burst, so the view has to catch up with all of it in one go.
        for (size_t i = 0; i < burst; ++i) d.log.SetCurSel(d.log.AddString("line " + std::to_string(i)));
        const std::string newest = "line " + std::to_string(burst - 1);
        ASSERT_TRUE(PumpUntil([&] { return log->EditText() == newest; }));
        EXPECT_EQ(log->Lines(), d.log.Items());
        EXPECT_EQ(log->Selected(), d.log.CurSel());
    }
    // The last burst alone exceeds the bound. With a bound of 100, 1 + 50 + 107 = 158 lines are
    // added and the newest 100 remain.
    EXPECT_EQ(log->Lines().size(), bound);
}

// --- Menus -------------------------------------------------------------------------------------------

TEST_F(WindowTest, MenusOpenThroughTheDialogsCommandUpdate) {
    TestDialog& d = OpenDialog();
    d.SystemMenu().AppendSeparator();
    d.SystemMenu().AppendItem(kSysAbout, "&About Qorv_Hub...");
    d.SetTitle("Test window - menus");  // the window re-reads its menus with the title
    ui::fltk::MenuBarRow* row = Window()->MenuRow();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return row->TitleCount() == 3; }));
    EXPECT_EQ(row->TitleText(0), "&File");
    EXPECT_EQ(row->TitleText(1), "Options");
    EXPECT_EQ(row->TitleText(2), "&Help") << "the system menu's items, where a Linux user looks";

    struct Seen {
        std::vector<std::string> texts;
        std::vector<int> flags;
        bool anchored = false;
    } seen;
    std::string choose;
    // Takes the place of FLTK's real menu, which would wait for a person. It notes each item's
    // text and flags, and returns the item whose text equals choose, or null for no choice. FLTK
    // ends an item array with an item without text.
    backend->SetPopupRunner([&](const Fl_Menu_Item* items, Fl_Widget* anchor) -> const Fl_Menu_Item* {
        seen = {};
        seen.anchored = anchor != nullptr;
        const Fl_Menu_Item* chosen = nullptr;
        for (const Fl_Menu_Item* m = items; m->text; ++m) {
            seen.texts.push_back(m->text);
            seen.flags.push_back(m->flags);
            if (choose == m->text) chosen = m;
        }
        return chosen;
    });

    d.trayOn = true;
    d.alertOn = false;
    choose = "Tray Icon";
    row->OpenTitle(1);
    EXPECT_TRUE(seen.anchored) << "a title's menu drops down below it";
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"Tray Icon", "Reset Icon"}));
    // A checked item is a toggle with its value set. Unchecked, it has no flags at all, not even
    // the toggle, as the later checks show.
    EXPECT_EQ(seen.flags, (std::vector<int>{FL_MENU_TOGGLE | FL_MENU_VALUE, FL_MENU_INACTIVE}));
    ASSERT_TRUE(PumpUntil([&] { return d.Received(ui::kCommand, kCmdTrayIcon); }));

    d.received.clear();
    d.trayOn = false;
    choose = "Reset Icon";  // grayed: choosing it does nothing
    // FLTK's own menu would not let a grayed item be picked, but the runner returns it anyway, so
    // the refusal has to come from the code that receives the choice.
    row->OpenTitle(1);
    EXPECT_EQ(seen.flags, (std::vector<int>{0, FL_MENU_INACTIVE}));
    for (int i = 0; i < 5; ++i) backend->WaitForEvents(0);
    EXPECT_FALSE(d.Received(ui::kCommand, kCmdResetIcon));

    // choose still names Reset Icon, so the same pick now has to go through.
    d.alertOn = true;
    row->OpenTitle(1);
    EXPECT_EQ(seen.flags, (std::vector<int>{0, 0})) << "enabled during an alert";
    ASSERT_TRUE(PumpUntil([&] { return d.Received(ui::kCommand, kCmdResetIcon); }));

    choose = "&About Qorv_Hub...";
    // Items of the system menu are reported as kSysCommand, not kCommand, although they open from
    // the menu bar.
    row->OpenTitle(2);
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"&About Qorv_Hub..."})) << "the leading separator is dropped";
    ASSERT_TRUE(PumpUntil([&] { return d.Received(ui::kSysCommand, kSysAbout); }));

    // Alt and the title's underlined letter open its menu; the letter alone is typing.
    choose = "";
    seen = {};
    sendKey(Xid(), XK_f, Mod1Mask);
    ASSERT_TRUE(PumpUntil([&] { return seen.texts == std::vector<std::string>{"&Exit"}; }));
    EXPECT_TRUE(seen.anchored);
    seen = {};
    Fl::focus(ViewOf<ui::fltk::ButtonView>(1000));  // not in an edit field, which would take the letter
    sendKey(Xid(), XK_f);
    d.Post(ui::kUser + 8);
    ASSERT_TRUE(PumpUntil([&] { return d.Received(ui::kUser + 8, 0); }));
    for (int i = 0; i < 3; ++i) backend->WaitForEvents(0);
    EXPECT_TRUE(seen.texts.empty());

    // A pop-up of a handler opens at the cursor.
    ui::Menu popup;
    popup.AppendItem(32784, "Move File Down");
    choose = "Move File Down";
    // The call returns the id of the chosen item. No title is involved, so the runner gets no
    // anchor widget.
    EXPECT_EQ(d.TrackPopupMenu(popup), 32784u);
    EXPECT_FALSE(seen.anchored);
}

TEST_F(WindowTest, ARealPopUpMenuKeepsTheDialogServedAndEscapeChoosesNothing) {
    // No pop-up runner is set here, so FLTK's real menu opens and runs its own loop.
    TestDialog& d = OpenDialog();
    ui::Menu popup;
    popup.AppendItem(32784, "Move File Down");
    popup.AppendItem(32785, "Move File Up");
    d.Post(ui::kUser + 6);       // served from inside FLTK's menu loop
    sendKey(Xid(), XK_Escape);  // queued: the open menu takes it and closes
    // Nothing is served between the two sends and this call, so both are left for the menu's loop.
    // The result 0 stands for no choice.
    EXPECT_EQ(d.TrackPopupMenu(popup), 0u);
    EXPECT_TRUE(d.Received(ui::kUser + 6, 0));
    EXPECT_FALSE(d.Received(ui::kCommand, ui::kIdCancel)) << "the menu took the Escape, not the window";
}

// --- Grids ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, HeaderClicksSortUnderTheWaitCursorAndRightClicksNotify) {
    TestDialog& d = OpenDialog();
    // The compare function captures nothing, so it reaches the view and the counters through
    // statics.
    static ui::fltk::GridView* sortingView = nullptr;
    static int comparisons = 0, comparisonsWhileBusy = 0;
    d.grid.SetHeaderSort(true);
    d.grid.SetCompareFunction([](const std::string& a, const std::string& b, intptr_t) {
        ++comparisons;
        if (sortingView && sortingView->Sorting()) ++comparisonsWhileBusy;
        // The comparison is by number, giving 5, 30, 120. Compared as text, the order would be
        // 120, 30, 5, and the checks below would fail.
        int x = std::atoi(a.c_str()), y = std::atoi(b.c_str());
        return x < y ? -1 : x > y ? 1 : 0;
    });
    const char* names[] = {"carol", "alice", "bob"};
    const char* counts[] = {"30", "5", "120"};
    d.grid.SetItemText(0, 0, "Client Name / IP");
    d.grid.SetItemText(0, 1, "# WIP");
    // Four rows are the header and three clients; names[r - 1] fills row r.
    d.grid.SetRowCount(4);
    for (int r = 1; r <= 3; ++r) {
        d.grid.SetItemText(r, 0, names[r - 1]);
        d.grid.SetItemText(r, 1, counts[r - 1]);
    }
    auto* grid = ViewOf<ui::fltk::GridView>(1006);
    sortingView = grid;
    // Waits for the last cell written, so the click does not reach a grid that is still filling.
    ASSERT_TRUE(PumpUntil([&] { return grid->Cell(3, 1) == "120"; }));

    int x, y, w, h;
    // Row 0, column 1 is the header over the numbers. Sorting does not move it, so the same
    // position serves for the second click.
    ASSERT_TRUE(grid->CellArea(0, 1, x, y, w, h));
    click(Xid(), x + w / 2, y + h / 2);
    ASSERT_TRUE(PumpUntil([&] { return grid->Cell(1, 1) == "5"; }));
    EXPECT_EQ(grid->Cell(2, 1), "30");
    EXPECT_EQ(grid->Cell(3, 1), "120");
    EXPECT_GT(comparisons, 0);
    // Each single comparison must have found the view sorting, so the two counts have to be equal.
    EXPECT_EQ(comparisonsWhileBusy, comparisons) << "the sort runs under the wait cursor";
    EXPECT_FALSE(grid->Sorting());

    click(Xid(), x + w / 2, y + h / 2);
    ASSERT_TRUE(PumpUntil([&] { return grid->Cell(1, 1) == "120"; })) << "the same header again: descending";
    // The name moved along with its number: bob is the row with 120.
    EXPECT_EQ(grid->Cell(1, 0), "bob");

    ASSERT_TRUE(grid->CellArea(2, 0, x, y, w, h));
    click(Xid(), x + w / 2, y + h / 2, 3);
    ASSERT_TRUE(PumpUntil([&] {
        return d.Received(ui::kNotify, 1006, ui::PackCellNotice(ui::kNotifyRightClick, 2, 0));
    })) << "a right click names the model's row (the header is row 0)";
    // The static outlives this test's view, so it must not keep pointing at it.
    sortingView = nullptr;
}

// --- Tray ---------------------------------------------------------------------------------------------

TEST_F(WindowTest, WithoutATrayTheWindowShowsTheIconAndIconifiesInsteadOfHiding) {
    TestDialog& d = OpenDialog();
    // The rest of this test holds only on a display where no tray is running.
    ASSERT_FALSE(backend->Dock().TrayPresent());
    d.tray.Show(128);
    d.tray.SetTooltip("Qorv_Hub");
    ui::fltk::TrayIndicator* indicator = Window()->Indicator();
    ASSERT_NE(indicator, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return indicator->Icon() == 128 && indicator->TooltipText() == "Qorv_Hub"; }));
    EXPECT_TRUE(indicator->visible());

    d.tray.Show(132);
    d.tray.SetTooltip("21/12 10:00:02  Error reading data.");
    ASSERT_TRUE(PumpUntil([&] { return indicator->Icon() == 132; }));
    EXPECT_EQ(Window()->WindowIcon(), 132) << "the taskbar entry shows the alert too";

    d.Show(ui::Dialog::ShowState::Hidden);
    for (int i = 0; i < 5; ++i) backend->WaitForEvents(10);
    EXPECT_TRUE(Window()->shown()) << "hidden without a tray would be lost: it is iconified";
    // Restored from the taskbar, the entry that stands in for the tray: as a double click.
    setWmState(Xid(), IconicState);
    setWmState(Xid(), NormalState);
    ASSERT_TRUE(PumpUntil([&] { return d.Received(kTrayMessage, 131, ui::kLButtonDblClk); }));
    // The restore is reported as the tray icon's double click and not as kScRestore, which is what
    // an ordinarily minimised window sends.
    EXPECT_FALSE(d.Received(ui::kSysCommand, ui::kScRestore));

    d.received.clear();
    auto [ix, iy] = Centre(*indicator);
    // The indicator is part of the main window, so the click goes to that window, at the
    // indicator's place in it.
    doubleClick(Xid(), ix, iy);
    EXPECT_TRUE(PumpUntil([&] { return d.Received(kTrayMessage, 131, ui::kLButtonDblClk); }));

    d.tray.Show(0);
    ASSERT_TRUE(PumpUntil([&] { return !indicator->visible(); }));
}

TEST_F(WindowTest, TheIconDocksInAFreedesktopTrayAndComesBackWhenTheTrayEnds) {
    TestDialog& d = OpenDialog();
    d.tray.Show(128);
    d.tray.SetTooltip("Qorv_Hub");
    ui::fltk::TrayIndicator* indicator = Window()->Indicator();
    ASSERT_TRUE(PumpUntil([&] { return indicator->Icon() == 128; }));

    // The tray starts only after the icon is shown, so docking depends on its announcement being
    // heard.
    FakeTray tray;
    ASSERT_TRUE(PumpUntil([&] { return backend->Dock().Embedded(); }, &tray)) << "docked when a tray starts";
    EXPECT_NE(tray.docked, 0u);
    EXPECT_EQ(tray.docked, backend->Dock().WindowId());
    ASSERT_TRUE(PumpUntil([&] { return !indicator->visible(); }, &tray)) << "the window no longer shows the icon";

    d.Show(ui::Dialog::ShowState::Hidden);
    ASSERT_TRUE(PumpUntil([&] { return !Window()->shown(); }, &tray)) << "with a tray, hidden is hidden";

    // The docked icon has an X window of its own, so the clicks go there and not to the dialog's
    // window, which is hidden by now.
    doubleClick(tray.docked, 11, 11);
    ASSERT_TRUE(PumpUntil([&] { return d.Received(kTrayMessage, 131, ui::kLButtonDblClk); }, &tray));

    tray.Quit();
    // Served without the tray from here on, since it has gone. The back end must notice that by
    // itself and show the icon in the window again.
    ASSERT_TRUE(PumpUntil([&] { return !backend->Dock().TrayPresent(); }));
    ASSERT_TRUE(PumpUntil([&] { return indicator->visible() && indicator->Icon() == 128; }));
    EXPECT_TRUE(PumpUntil([&] { return Window()->shown(); })) << "a hidden window comes back iconified";
    EXPECT_FALSE(backend->Dock().Embedded());
}

// --- Nested modal dialogs ----------------------------------------------------------------------------

// An About box as the layer has it: an icon, a text, an OK button, no layout of its own.
class AboutBox : public ui::Dialog {
public:
    AboutBox() : ui::Dialog("About Qorv_Hub"), ok(static_cast<int>(ui::kIdOk), "OK") {
        text.SetText("Qorv_Hub Version 1.10");
        AddControl(text);
        AddControl(ok);
        SetIcon(128, true);
    }
    ~AboutBox() override { Destroy(); }
    ui::StaticText text{-1};
    ui::Button ok;
    std::function<void()> whenShown;

protected:
    bool OnInitDialog() override {
        // Posted rather than called directly, so whenShown runs from the modal loop and not while
        // the dialog is still being set up.
        Post(ui::kUser + 3);
        return true;
    }
    intptr_t OnMessage(const ui::Message& m) override {
        if (m.id == ui::kUser + 3 && whenShown) {
            whenShown();
            return 0;
        }
        // Unlike TestDialog, the other messages get the default handling, which ends the dialog
        // when OK is pressed.
        return DefaultHandling(m);
    }
};

TEST_F(WindowTest, ANestedModalDialogWaitsForItsOkButtonWhileTheMainWindowIsServed) {
    TestDialog& d = OpenDialog();
    AboutBox about;
    std::string title, text;
    bool modal = false;
    // Runs inside the About box's modal loop and pumps one level deeper itself. A failing ASSERT
    // leaves only this lambda; the OK click is then not sent and the watchdog ends the box.
    about.whenShown = [&] {
        DialogWindow* w = backend->WindowOf(about);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return w->shown() && w->visible(); }));
        title = w->label();
        modal = w->modal();
        auto* label = dynamic_cast<ui::fltk::TextView*>(w->ViewById(-1));
        text = label ? label->Text() : "";
        d.Post(ui::kUser + 4);  // the main window keeps being served under the About box
        ASSERT_TRUE(PumpUntil([&] { return d.Received(ui::kUser + 4, 0); }));
        auto* ok = dynamic_cast<ui::fltk::ButtonView*>(w->ViewById(static_cast<int>(ui::kIdOk)));
        ASSERT_NE(ok, nullptr);
        // No layout is registered for this type, so the default button is not marked by one; OK
        // has to be it all the same.
        EXPECT_TRUE(ok->IsDefault());
        auto [x, y] = Centre(*ok);
        // The click is only queued here. The modal loop delivers it after this function returns,
        // and RunModal then ends with kIdOk.
        click(fl_xid(w), x, y);
    };
    intptr_t result;
    {
        Watchdog watchdog(about);
        result = about.RunModal();
    }
    EXPECT_EQ(result, static_cast<intptr_t>(ui::kIdOk)) << "ended by its OK button";
    EXPECT_EQ(title, "About Qorv_Hub");
    EXPECT_EQ(text, "Qorv_Hub Version 1.10");
    EXPECT_TRUE(modal);
    EXPECT_EQ(backend->WindowOf(about), nullptr);
}

// --- Life of a window --------------------------------------------------------------------------------

TEST_F(WindowTest, AClosedDialogLeavesNothingThatTouchesIt) {
    TestDialog& d = OpenDialog();
    d.Destroy();
    EXPECT_EQ(backend->WindowOf(d), nullptr);
    // The window is gone but the model still exists, so other threads may go on changing it, and
    // those changes must find no widget to reach.
    std::thread late([&d] {
        d.grid.SetItemText(0, 0, "late");
        d.log.AddString("late line");
        d.SetTitle("late");
    });
    late.join();
    dialog.reset();  // the model goes; a change notice for it may still be queued
    for (int i = 0; i < 5; ++i) backend->WaitForEvents(10);
    EXPECT_EQ(backend->MainWindow(), nullptr);
}

TEST_F(WindowTest, TheProbeWritesTheWidgetsAndAScreenshot) {
    TestDialog& d = OpenDialog();
    d.grid.SetRowCount(2);
    d.grid.SetItemText(1, 0, "alice");
    d.log.SetCurSel(d.log.AddString("21/12 10:00:01  hello"));
    // The process id keeps test runs at the same time from writing to the same directory.
    const std::string dir = std::filesystem::temp_directory_path() / ("probe_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string prefix = dir + "/probe";
    // No loop is served between the changes above and this call, yet the dump is expected to
    // contain them.
    ASSERT_TRUE(backend->WriteProbe(prefix));
    std::ifstream in(prefix + ".txt");
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(dump.find("window title=Test window state=normal shown=1 visible=1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("cell 1006 1 0 alice\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("log 1009 count=1 selected=0 value=21/12 10:00:01  hello\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("frame Clients Information\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("screenshot 1\n"), std::string::npos) << dump;

    std::ifstream png(prefix + ".png", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    // A PNG starts with an 8-byte signature and the 8-byte head of its first chunk; width and
    // height follow at bytes 16 and 20, so 24 bytes are needed to read both.
    ASSERT_GT(bytes.size(), 24u);
    // PNG stores numbers with the highest byte first: the bytes 0, 0, 1, 164 give 256 + 164 = 420,
    // the layout's width.
    auto be32 = [&](size_t at) { return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]; };
    EXPECT_EQ(be32(16), Window()->w());
    EXPECT_EQ(be32(20), Window()->h());
    std::filesystem::remove_all(dir);
}

}  // namespace
