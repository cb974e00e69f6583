// The dialog's message loop: posts in order and refused once the window has ended, heap
// data of undelivered posts handed back, sends served first and withdrawn at their
// time-out (never run late), timers on an injected clock, the modal loop woken from other
// threads, default handling, and menu commands with their update pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Quit.h"
#include "support/FakeClock.h"

namespace {

using ui::Dialog;
using ui::Message;

// A successful Post passes the text on: OnMessage frees it if it is delivered, OnDiscard if it is
// not. After a refused Post it still belongs to the sender. It must come from malloc or strdup,
// since it is released with free.
constexpr uint32_t kTextMessage = ui::kUser + 1;  // lParam: a heap text the receiver frees
constexpr uint32_t kPlain = ui::kUser + 2;

// A dialog that logs what it is given and lets each test plug in its own behaviour. The log has a
// lock, but handler, onInit and discarded do not: set the first two before messages flow, and read
// discarded once the dialog has been destroyed.
class RecordingDialog : public Dialog {
public:
    // Destroy hands undelivered messages to OnDiscard, so it must run while this class's override
    // and its members still exist; left to the base destructor, the override would not be reached
    // and queued texts would leak.
    ~RecordingDialog() override { Destroy(); }
    intptr_t DefaultHandlingFor(const Message& m) { return DefaultHandling(m); }

    // Returns a copy made under the lock, so callers can walk it while the dialog's thread goes on
    // recording.
    std::vector<Message> Seen() const {
        std::lock_guard<std::mutex> g(lock_);
        return seen_;
    }
    std::vector<uint32_t> SeenIds() const {
        std::vector<uint32_t> ids;
        for (const Message& m : Seen()) ids.push_back(m.id);
        return ids;
    }
    std::vector<std::string> discarded;
    // When set, it replaces default handling altogether: a handler that returns 0 for a close or
    // OK message keeps the dialog open unless it calls DefaultHandlingFor itself.
    std::function<intptr_t(const Message&)> handler;
    std::function<void()> onInit;

protected:
    bool OnInitDialog() override {
        if (onInit) onInit();
        return true;
    }
    intptr_t OnMessage(const Message& m) override {
        {
            // The lock covers just the push. It is not recursive, so holding it while the handler
            // runs would deadlock a handler that calls Seen or sends to its own dialog.
            std::lock_guard<std::mutex> g(lock_);
            seen_.push_back(m);
        }
        // The text is freed before the handler runs, and the recorded copy keeps the old pointer.
        // For this id, neither handlers nor tests may follow lParam.
        if (m.id == kTextMessage) std::free(reinterpret_cast<char*>(m.lParam));
        if (handler) return handler(m);
        return DefaultHandling(m);
    }
    void OnDiscard(const Message& m) override {
        if (m.id != kTextMessage) return;
        char* text = reinterpret_cast<char*>(m.lParam);
        // Copies the text before it is freed, so the test can still compare it after the dialog is
        // destroyed.
        discarded.emplace_back(text);
        std::free(text);
    }

private:
    mutable std::mutex lock_;
    std::vector<Message> seen_;
};

// Waits (bounded) until another thread's send is queued.
bool waitQueued(const Dialog& d, size_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Posts count as well as sends, so n must include whatever the test has already posted.
    while (d.QueuedCount() < n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_.SetMessageBoxStream(nullptr);
        ui::SetBackend(&backend_);
    }
    void TearDown() override { ui::SetBackend(nullptr); }
    ui::HeadlessBackend backend_;
};

TEST_F(DialogTest, PostsArriveInOrderAndUndeliveredDataIsHandedBack) {
    RecordingDialog d;
    EXPECT_FALSE(d.Post(kPlain));  // no window yet
    ASSERT_TRUE(d.Create());
    EXPECT_FALSE(d.Create());
    ASSERT_TRUE(d.Post(kPlain, 1, 0));
    ASSERT_TRUE(d.Post(kTextMessage, 0, reinterpret_cast<intptr_t>(strdup("shown"))));
    ASSERT_TRUE(d.Post(kPlain, 2, 0));
    EXPECT_EQ(d.DispatchPending(), 3u);
    std::vector<Message> seen = d.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[1].id, kTextMessage);
    EXPECT_EQ(seen[2].wParam, 2u);

    // Queued before EndDialog, so it was accepted, yet it is no longer dispatched. It waits for
    // Destroy, which passes it to OnDiscard; "refused" was not queued and so must not show up
    // there.
    ASSERT_TRUE(d.Post(kTextMessage, 0, reinterpret_cast<intptr_t>(strdup("late"))));
    d.EndDialog(7);
    char* refused = strdup("refused");
    EXPECT_FALSE(d.Post(kTextMessage, 0, reinterpret_cast<intptr_t>(refused)));
    std::free(refused);  // a refused post leaves the text with its sender
    EXPECT_EQ(d.DispatchPending(), 0u);  // an ended dialog handles nothing more
    d.Destroy();
    EXPECT_EQ(d.discarded, std::vector<std::string>{"late"});
    EXPECT_EQ(d.Result(), 7);
    EXPECT_FALSE(d.IsOpen());
}

TEST_F(DialogTest, SentMessagesAreServedBeforePostedOnes) {
    RecordingDialog d;
    d.handler = [](const Message& m) -> intptr_t { return m.id == kPlain ? 40 + static_cast<intptr_t>(m.wParam) : 0; };
    ASSERT_TRUE(d.Create());
    ASSERT_TRUE(d.Post(kTextMessage, 0, reinterpret_cast<intptr_t>(strdup("posted first"))));
    intptr_t result = 0;
    Dialog::SendStatus status = Dialog::SendStatus::Closed;
    std::thread sender([&] { status = d.Send(kPlain, 2, 0, 10000, &result); });
    // Two means the post and the send are both waiting. Dispatching sooner could serve the post
    // before the send had arrived, and the order would prove nothing.
    ASSERT_TRUE(waitQueued(d, 2));
    d.DispatchPending();
    // The sender thread writes status and result, so they may be read only after the join.
    sender.join();
    EXPECT_EQ(status, Dialog::SendStatus::Handled);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(d.SeenIds(), (std::vector<uint32_t>{kPlain, kTextMessage}));

    // From the dialog's own thread the handler runs at once.
    result = 0;
    // A zero time-out is enough here because nothing has to wait for another thread; the handler
    // gives 40 + 5 = 45.
    EXPECT_EQ(d.Send(kPlain, 5, 0, 0, &result), Dialog::SendStatus::Handled);
    EXPECT_EQ(result, 45);
}

TEST_F(DialogTest, TimedOutSendIsWithdrawnAndNeverRunsLate) {
    RecordingDialog d;
    ASSERT_TRUE(d.Create());
    // Starts as a value the test does not expect, so TimedOut can only have come from Send.
    Dialog::SendStatus status = Dialog::SendStatus::Handled;
    std::thread sender([&] { status = d.Send(kPlain, 1, 0, 30); });
    sender.join();  // nobody serves the queue meanwhile
    EXPECT_EQ(status, Dialog::SendStatus::TimedOut);
    EXPECT_EQ(d.QueuedCount(), 0u);
    d.DispatchPending();
    EXPECT_TRUE(d.Seen().empty());
}

// The time-out limits the wait for a handler to start, not its run. Here the send allows 300 ms
// and the handler sleeps 600. If Send gave up at 300 ms, the sender would overwrite name and the
// handler would then compare the wrong text; so lParam may point into the sender's own memory.
TEST_F(DialogTest, StartedHandlerIsWaitedForPastTheTimeout) {
    RecordingDialog d;
    std::atomic<bool> sawBuffer{false};
    char name[40] = "alice";
    d.handler = [&](const Message& m) -> intptr_t {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // longer than the send waits
        sawBuffer = std::strcmp(reinterpret_cast<const char*>(m.lParam), "alice") == 0;
        return 1;
    };
    ASSERT_TRUE(d.Create());
    Dialog::SendStatus status = Dialog::SendStatus::Closed;
    std::thread sender([&] {
        status = d.Send(kPlain, 0, reinterpret_cast<intptr_t>(name), 300);
        std::strcpy(name, "overwritten");  // the sender moves on only after the handler
    });
    ASSERT_TRUE(waitQueued(d, 1));
    d.DispatchPending();
    sender.join();
    EXPECT_EQ(status, Dialog::SendStatus::Handled);
    EXPECT_TRUE(sawBuffer);
}

TEST_F(DialogTest, SendsFailOnClosedOrClosingDialogs) {
    RecordingDialog d;
    EXPECT_EQ(d.Send(kPlain, 0, 0, 1000), Dialog::SendStatus::Closed);
    ASSERT_TRUE(d.Create());
    Dialog::SendStatus status = Dialog::SendStatus::Handled;
    std::thread sender([&] { status = d.Send(kPlain, 0, 0, 10000); });
    ASSERT_TRUE(waitQueued(d, 1));
    // Destroying the dialog releases the waiting sender with Closed at once, instead of leaving it
    // to its 10 second time-out, and the handler is not run.
    d.Destroy();
    sender.join();
    EXPECT_EQ(status, Dialog::SendStatus::Closed);
    EXPECT_TRUE(d.Seen().empty());
}

TEST_F(DialogTest, TimersFollowTheInjectedClock) {
    FakeClock clock(10000);
    // Installed before the timers are set, so that their due times are counted from 10000 on this
    // clock.
    clock.Install();
    RecordingDialog d;
    std::vector<std::pair<uint64_t, uintptr_t>> fired;
    d.handler = [&](const Message& m) -> intptr_t {
        if (m.id != ui::kTimer) return 0;
        fired.emplace_back(clock.NowMs(), m.wParam);
        // The alert's pattern: each timer kills itself and starts the other.
        d.KillTimer(static_cast<uint32_t>(m.wParam));
        if (m.wParam == 1) d.SetTimer(2, 1000);
        return 0;
    };
    ASSERT_TRUE(d.Create());
    d.SetTimer(1, 1000);
    d.SetTimer(3, 500);
    // Timer 3 is due at 10500 and timer 1 at 11000. At 10499 nothing fires; at 10500 timer 3 does;
    // at 11000 timer 1 does and starts timer 2, which is due at 12000.
    clock.Advance(499);
    EXPECT_EQ(d.DispatchPending(), 0u);
    clock.Advance(1);
    d.DispatchPending();
    clock.Advance(500);
    d.DispatchPending();
    clock.Advance(1000);
    d.DispatchPending();
    using F = std::vector<std::pair<uint64_t, uintptr_t>>;
    EXPECT_EQ(fired, (F{{10500, 3}, {11000, 1}, {12000, 2}}));
    EXPECT_EQ(d.TimerCount(), 0u);

    // An uncancelled timer repeats; setting it again restarts its interval.
    fired.clear();
    d.handler = [&](const Message& m) -> intptr_t {
        fired.emplace_back(clock.NowMs(), m.wParam);
        return 0;
    };
    // Set at 12000, it fires at 12100 and would next be due at 12200. Setting it again at 12160
    // moves that to 12260, so the dispatch at 12220 finds nothing although the old due time has
    // passed.
    d.SetTimer(5, 100);
    clock.Advance(100);
    d.DispatchPending();
    clock.Advance(60);
    d.SetTimer(5, 100);
    clock.Advance(60);
    d.DispatchPending();  // only 60 ms since the restart
    clock.Advance(40);
    d.DispatchPending();
    EXPECT_EQ(fired, (F{{12100, 5}, {12260, 5}}));
    // A repeating timer is still there after firing, so the first kill finds it and the second
    // does not.
    EXPECT_TRUE(d.KillTimer(5));
    EXPECT_FALSE(d.KillTimer(5));
    EXPECT_FALSE(d.HasTimer(5));
}

TEST_F(DialogTest, ModalLoopServesOtherThreadsAndRealTimers) {
    RecordingDialog d;
    d.onInit = [&] { d.SetTimer(9, 20); };
    std::atomic<int> timerRuns{0};
    d.handler = [&](const Message& m) -> intptr_t {
        if (m.id == ui::kTimer) {
            // Without this the 20 ms timer would repeat while the other thread is still working,
            // and the count of exactly one would not hold.
            d.KillTimer(9);
            ++timerRuns;
            return 0;
        }
        if (m.id == kPlain) return 99;
        // The OK command ends the loop through default handling; returning 0 here would leave
        // RunModal waiting.
        return d.DefaultHandlingFor(m);
    };
    std::thread other([&] {
        while (!d.IsOpen()) std::this_thread::yield();
        intptr_t r = 0;
        EXPECT_EQ(d.Send(kPlain, 0, 0, 10000, &r), Dialog::SendStatus::Handled);
        EXPECT_EQ(r, 99);
        while (timerRuns.load() == 0) std::this_thread::yield();
        // OK is posted only after the timer has run, so the loop cannot end before both the send
        // and the timer are served.
        d.Post(ui::kCommand, ui::kIdOk, 0);
    });
    EXPECT_EQ(d.RunModal(), static_cast<intptr_t>(ui::kIdOk));
    other.join();
    EXPECT_EQ(timerRuns.load(), 1);
    EXPECT_FALSE(d.IsOpen());
}

TEST_F(DialogTest, NestedModalDialogWithoutAPersonEndsAtOnce) {
    RecordingDialog outer, inner;
    intptr_t innerResult = -5;
    outer.onInit = [&] {
        // Called from the outer dialog's initialisation. With the headless back end nobody can
        // answer the inner dialog, so it ends by itself with OK instead of hanging the test. The
        // starting value of -5 shows that a result really came back.
        innerResult = inner.RunModal();
        outer.EndDialog(3);
    };
    EXPECT_EQ(outer.RunModal(), 3);
    EXPECT_EQ(innerResult, static_cast<intptr_t>(ui::kIdOk));
}

TEST_F(DialogTest, QuitRequestEndsTheModalLoop) {
    RecordingDialog d;
    d.onInit = [] { ui::PostQuitMessage(-1); };  // as a bad settings file makes the program do
    EXPECT_EQ(d.RunModal(), -1);
    int code = 0;
    EXPECT_TRUE(ui::QuitRequested(&code));
    EXPECT_EQ(code, -1);
    // The request outlives the loop it ended, so it is cleared before the next dialog runs; a
    // leftover one would still be pending there.
    ui::ClearQuitRequest();
    EXPECT_FALSE(ui::QuitRequested());

    // From another thread while the loop waits.
    RecordingDialog e;
    std::thread other([&] {
        while (!e.IsOpen()) std::this_thread::yield();
        ui::PostQuitMessage(4);
    });
    // RunModal returns -1 for a quit whatever its code. The code itself, 4 here, has to be read
    // from QuitRequested.
    EXPECT_EQ(e.RunModal(), -1);
    other.join();
    EXPECT_TRUE(ui::QuitRequested(&code));
    EXPECT_EQ(code, 4);
    ui::ClearQuitRequest();
}

TEST_F(DialogTest, DefaultHandlingOfCloseEscapeAndSystemCommands) {
    // The minimize row adds 2 to the command because Windows uses the low four bits of a system
    // command's wParam internally; they must be masked off before comparing. In rows that do not
    // end the dialog, result is a filler and is not checked.
    struct Case {
        Message message;
        bool ends;
        intptr_t result;
        Dialog::ShowState state;
    } cases[] = {
        {{ui::kClose, 0, 0}, true, ui::kIdCancel, Dialog::ShowState::Normal},
        {{ui::kCommand, ui::kIdCancel, 0}, true, ui::kIdCancel, Dialog::ShowState::Normal},  // Escape
        {{ui::kCommand, ui::kIdOk, 0}, true, ui::kIdOk, Dialog::ShowState::Normal},
        {{ui::kCommand, 32771, 0}, false, 0, Dialog::ShowState::Normal},
        {{ui::kSysCommand, ui::kScMinimize | 2, 0}, false, 0, Dialog::ShowState::Minimized},
        {{ui::kSysCommand, ui::kScClose, 0}, true, ui::kIdCancel, Dialog::ShowState::Normal},
    };
    for (const Case& c : cases) {
        // A new dialog for each row, since one that has ended handles no further messages.
        RecordingDialog d;
        ASSERT_TRUE(d.Create());
        ASSERT_TRUE(d.Post(c.message.id, c.message.wParam, c.message.lParam));
        d.DispatchPending();
        EXPECT_EQ(d.HasEnded(), c.ends) << c.message.id << " " << c.message.wParam;
        if (c.ends) {
            EXPECT_EQ(d.Result(), c.result);
        }
        EXPECT_EQ(d.State(), c.state);
    }
}

TEST_F(DialogTest, MenuCommandsRunTheUpdatePassFirst) {
    RecordingDialog d;
    ui::Menu& file = d.MenuBar().AppendPopup("&File");
    file.AppendItem(32771, "&Exit");
    ui::Menu& options = d.MenuBar().AppendPopup("Options");
    options.AppendItem(32772, "Tray Icon");
    options.AppendItem(32773, "Reset Icon");
    d.SystemMenu().AppendSeparator();
    d.SystemMenu().AppendItem(16, "&About Qorv_Hub...");
    bool alertOn = false, trayOn = true;
    // The update pass passes the menu's address in wParam. Ticks and enabling are set from the
    // current flags each time, so changing alertOn is enough to change what the next choice may
    // do.
    d.handler = [&](const Message& m) -> intptr_t {
        if (m.id == ui::kInitMenuPopup) {
            ui::Menu* menu = reinterpret_cast<ui::Menu*>(m.wParam);
            menu->SetChecked(32772, trayOn);
            menu->SetEnabled(32773, alertOn);
        }
        return 0;
    };
    ASSERT_TRUE(d.Create());
    EXPECT_FALSE(d.ChooseMenuCommand(32773));  // disabled while no alert
    // The tick was set by the update pass of the refused choice above, before anything was
    // dispatched: the pass runs inside ChooseMenuCommand and is not queued.
    EXPECT_TRUE(options.IsChecked(32772));
    alertOn = true;
    EXPECT_TRUE(d.ChooseMenuCommand(32773));
    // Item 16 belongs to the system menu, so it arrives as a system command; items from the menu
    // bar arrive as plain commands.
    EXPECT_TRUE(d.ChooseMenuCommand(16));
    EXPECT_FALSE(d.ChooseMenuCommand(12345));
    d.DispatchPending();
    std::vector<Message> seen = d.Seen();
    std::vector<std::pair<uint32_t, uintptr_t>> commands;
    for (const Message& m : seen) {
        // The update passes are recorded too and are filtered out here. The disabled and the
        // unknown item must have left no command.
        if (m.id == ui::kCommand || m.id == ui::kSysCommand) commands.emplace_back(m.id, m.wParam);
    }
    EXPECT_EQ(commands, (std::vector<std::pair<uint32_t, uintptr_t>>{{ui::kCommand, 32773}, {ui::kSysCommand, 16}}));

    // Pop-up menus: the update pass, then whatever the person chose (here: the back end).
    ui::Menu popup;
    popup.AppendItem(32784, "Move File Down");
    popup.AppendItem(32777, "Merge Selected Client HERE", true);
    // The last argument grays the item from the start.
    backend_.ChoosePopupCommand(32784);
    backend_.ChoosePopupCommand(32777);  // grayed: cannot be chosen
    // Each call uses up one prepared choice: the first gives 32784, the second meets the grayed
    // item and gives 0, and the third finds none left and also gives 0. All three menus are still
    // recorded as shown.
    EXPECT_EQ(d.TrackPopupMenu(popup), 32784u);
    EXPECT_EQ(d.TrackPopupMenu(popup), 0u);
    EXPECT_EQ(d.TrackPopupMenu(popup), 0u);  // nothing chosen
    EXPECT_EQ(backend_.TrackedMenus().size(), 3u);
}

}  // namespace
