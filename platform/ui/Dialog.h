// A dialog window: a message queue served by the thread that runs it, messages posted or
// sent (with a time-out) from any thread, timers, commands from buttons and menus, its
// controls, title, show state, icons, menu bar and system menu.
//
// Threads: Post, Send, EndDialog, the title, show state and icon calls may come from any
// thread; handlers (OnInitDialog, OnMessage, OnDiscard) and timers run on the dialog's
// own thread, the one that called Create or RunModal.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Menu.h"
#include "platform/ui/Message.h"

namespace ui {

class Control;

class Dialog {
public:
    explicit Dialog(std::string title = "");
    // A dialog still open is destroyed here; a derived dialog whose OnDiscard frees data
    // should call Destroy in its own destructor, while its override still exists.
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Opens the window on the calling thread and runs OnInitDialog. False when already open.
    bool Create();
    // Create, then serve messages until EndDialog, then Destroy; returns EndDialog's
    // result (-1 when the dialog could not open). Without an interactive back end a modal
    // dialog opened inside another one ends at once with kIdOk: nobody could close it.
    // A quit request (PostQuitMessage) ends the loop with -1.
    intptr_t RunModal();
    // Ends the message loop after the message being handled. Any thread.
    void EndDialog(intptr_t result);
    // Closes the window: undelivered posted messages go to OnDiscard (so their heap data
    // can be freed) and waiting senders get SendStatus::Closed.
    void Destroy();
    bool IsOpen() const;
    bool HasEnded() const;
    intptr_t Result() const;

    // Queues a message; false when the window is not open or has ended (the caller then
    // still owns whatever lParam points to).
    bool Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

    enum class SendStatus { Handled, TimedOut, Closed };
    // Has the dialog's thread handle the message and waits for it. Sent messages are served
    // before posted ones. When timeoutMs passes before the handler started, the message is
    // withdrawn and never handled (so it cannot run late on data the sender has moved on
    // from); a handler that has started is waited for. On the dialog's own thread the
    // handler runs at once.
    SendStatus Send(uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs,
                    intptr_t* result = nullptr);

    // Dialog thread: handles every queued message and then each due timer once, without
    // waiting; returns how many handlers ran. What RunModal does between waits; tests
    // call it directly.
    size_t DispatchPending();
    // Messages waiting to be handled (sent and posted).
    size_t QueuedCount() const;

    // Timers on platform::NowMs(): after ms, and again every ms until killed, the dialog
    // gets kTimer with wParam id. Setting an existing id restarts it.
    void SetTimer(uint32_t id, uint32_t ms);
    bool KillTimer(uint32_t id);
    bool HasTimer(uint32_t id) const;
    size_t TimerCount() const;

    void SetTitle(const std::string& title);
    std::string Title() const;
    enum class ShowState { Normal, Hidden, Minimized };
    void Show(ShowState state);
    ShowState State() const;
    // Brings the window to the foreground with the keyboard focus.
    void Activate();
    void SetIcon(int iconNumber, bool large);
    int Icon(bool large) const;

    Menu& MenuBar() { return menuBar_; }
    Menu& SystemMenu() { return systemMenu_; }
    // Dialog thread: what a person choosing a menu-bar or system-menu item does: the item's
    // menu gets kInitMenuPopup first (so check marks and enabling are current), then an
    // enabled item posts kCommand (kSysCommand for the system menu). False when the command
    // is in neither menu or is disabled.
    bool ChooseMenuCommand(uint32_t command);
    // Dialog thread: shows a pop-up menu (kInitMenuPopup first); returns the chosen command
    // or 0.
    uint32_t TrackPopupMenu(Menu& popup);

    // Controls of the window; a control must live as long as the dialog.
    void AddControl(Control& control);
    Control* FindControl(int id) const;
    const std::vector<Control*>& Controls() const { return controls_; }

protected:
    virtual bool OnInitDialog() { return true; }
    // Every message comes here; the default is DefaultHandling.
    virtual intptr_t OnMessage(const Message& m) { return DefaultHandling(m); }
    // The window's own reaction: kClose ends the dialog with kIdCancel, kIdOk and kIdCancel
    // commands end it, the minimise and restore system commands change the show state.
    intptr_t DefaultHandling(const Message& m);
    // A posted message that was never delivered, at Destroy.
    virtual void OnDiscard(const Message&) {}

private:
    struct PendingSend {
        enum class State { Queued, Running, Done, Dropped };
        Message message;
        State state = State::Queued;
        intptr_t result = 0;
    };
    struct Timer {
        uint32_t intervalMs = 0;
        uint64_t dueMs = 0;
    };

    size_t fireDueTimers();
    uint32_t waitBudgetMs() const;
    bool onOwnThread() const;

    mutable std::mutex mutex_;
    std::condition_variable sendDone_;
    std::deque<std::shared_ptr<PendingSend>> sent_;
    std::deque<Message> posted_;
    std::map<uint32_t, Timer> timers_;
    bool open_ = false;
    bool ended_ = false;
    intptr_t result_ = 0;
    std::thread::id thread_;

    std::string title_;
    ShowState state_ = ShowState::Normal;
    int largeIcon_ = 0, smallIcon_ = 0;
    Menu menuBar_, systemMenu_;
    std::vector<Control*> controls_;
};

}  // namespace ui
