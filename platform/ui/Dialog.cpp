// The dialog's message loop: sent messages first, then posted ones, then due timers; the
// back end waits between rounds and is woken by every post or send.
#include "platform/ui/Dialog.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Control.h"
#include "platform/ui/Quit.h"

namespace ui {
namespace {

// Longest wait between rounds: bounds how late a timer runs when a test's clock jumps.
constexpr uint32_t kMaxWaitMs = 250;

// Modal loops running on this thread; a nested one cannot be closed without a person.
thread_local int modalDepth = 0;

}  // namespace

Dialog::Dialog(std::string title) : title_(std::move(title)) {}

Dialog::~Dialog() {
    if (IsOpen()) Destroy();
}

// OnInitDialog and the back end are called after the lock is released, because mutex_ is not
// recursive and either may call methods that take it. open_ is set by then, so OnInitDialog can
// already post messages or call EndDialog.
bool Dialog::Create() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (open_) return false;
        open_ = true;
        ended_ = false;
        result_ = 0;
        thread_ = std::this_thread::get_id();
    }
    CurrentBackend().DialogOpened(*this);
    OnInitDialog();
    return true;
}

intptr_t Dialog::RunModal() {
    // Counted before Create: a dialog opened from OnInitDialog is nested too.
    ++modalDepth;
    // Runs on every way out, including the early return when Create fails.
    struct Leave {
        ~Leave() { --modalDepth; }
    } leave;
    if (!Create()) return -1;
    Backend& backend = CurrentBackend();
    // An outer dialog makes the depth 2 here; the loop is then skipped, though OnInitDialog has
    // already run.
    if (modalDepth > 1 && !backend.Interactive()) EndDialog(kIdOk);
    while (!HasEnded()) {
        if (QuitRequested()) {
            EndDialog(-1);
            break;
        }
        DispatchPending();
        if (HasEnded()) break;
        backend.WaitForEvents(waitBudgetMs());
    }
    // Destroy keeps result_, so it can still be read afterwards.
    Destroy();
    return Result();
}

// Only marks the end; RunModal does the closing. A later call replaces an earlier result, and Wake
// cuts short a wait in progress.
void Dialog::EndDialog(intptr_t result) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ended_ = true;
        result_ = result;
    }
    CurrentBackend().Wake();
}

void Dialog::Destroy() {
    // Messages are discarded after the lock is released, so OnDiscard may call methods that take
    // mutex_; open_ is false by then, so anything it posts here is refused.
    std::deque<Message> undelivered;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!open_) return;
        open_ = false;
        ended_ = true;
        // Only sends not yet taken are still here; a running one has left sent_ and finishes as
        // Done. The sender shares ownership, so its entry outlives the queue.
        for (auto& s : sent_) s->state = PendingSend::State::Dropped;
        sent_.clear();
        undelivered.swap(posted_);
        timers_.clear();
    }
    sendDone_.notify_all();
    for (const Message& m : undelivered) OnDiscard(m);
    CurrentBackend().DialogClosed(*this);
}

bool Dialog::IsOpen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return open_;
}

bool Dialog::HasEnded() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ended_;
}

intptr_t Dialog::Result() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return result_;
}

// Call with mutex_ held, as Send does, because Create writes thread_ under it.
bool Dialog::onOwnThread() const { return std::this_thread::get_id() == thread_; }

bool Dialog::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!open_ || ended_) return false;
        posted_.push_back(Message{message, wParam, lParam});
    }
    CurrentBackend().Wake();
    return true;
}

Dialog::SendStatus Dialog::Send(uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs,
                                intptr_t* result) {
    const Message m{message, wParam, lParam};
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_ || ended_) return SendStatus::Closed;
    if (onOwnThread()) {
        // The handler runs unlocked because it may call methods that take mutex_. Queueing the
        // message instead would leave this thread waiting for itself.
        lock.unlock();
        intptr_t r = OnMessage(m);
        if (result) *result = r;
        return SendStatus::Handled;
    }
    auto pending = std::make_shared<PendingSend>();
    pending->message = m;
    sent_.push_back(pending);
    lock.unlock();
    CurrentBackend().Wake();
    lock.lock();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    using State = PendingSend::State;
    while (pending->state == State::Queued || pending->state == State::Running) {
        if (pending->state == State::Running) {
            sendDone_.wait(lock);  // started: the handler may use the sender's data until it returns
            continue;
        }
        // Taking an entry notifies nobody, so a sender may learn only at the deadline that its
        // handler has started; hence the second look at the state, after which a Running entry is
        // waited for without limit. Other wake-ups, such as another sender's message finishing, go
        // round again with the same deadline.
        if (sendDone_.wait_until(lock, deadline) == std::cv_status::timeout && pending->state == State::Queued) {
            sent_.erase(std::remove(sent_.begin(), sent_.end(), pending), sent_.end());
            return SendStatus::TimedOut;
        }
    }
    if (pending->state == State::Dropped) return SendStatus::Closed;
    if (result) *result = pending->result;
    return SendStatus::Handled;
}

// Takes one message per round and looks at sent_ first each time: if A and B are posted and S is
// sent while A runs, the order is A, S, B. Messages that handlers post are served in the same
// call, so timers are reached only once both queues are empty. Ending the dialog leaves the rest
// for Destroy.
size_t Dialog::DispatchPending() {
    size_t handled = 0;
    for (;;) {
        std::shared_ptr<PendingSend> send;
        Message posted;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (ended_) return handled;
            if (!sent_.empty()) {
                send = sent_.front();
                sent_.pop_front();
                send->state = PendingSend::State::Running;
            } else if (!posted_.empty()) {
                posted = posted_.front();
                posted_.pop_front();
            } else {
                break;
            }
        }
        if (send) {
            intptr_t r = OnMessage(send->message);
            {
                std::lock_guard<std::mutex> guard(mutex_);
                send->result = r;
                send->state = PendingSend::State::Done;
            }
            sendDone_.notify_all();
        } else {
            OnMessage(posted);
        }
        ++handled;
    }
    return handled + fireDueTimers();
}

size_t Dialog::QueuedCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sent_.size() + posted_.size();
}

// Works from a copied list, because handlers run unlocked and may change timers_. It is sorted by
// due time, then id: with now at 100, timers 2 and 1 due at 100 and timer 3 due at 90 run as 3, 1,
// 2.
size_t Dialog::fireDueTimers() {
    const uint64_t now = platform::NowMs();
    std::vector<std::pair<uint64_t, uint32_t>> due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [id, t] : timers_) {
            if (t.dueMs <= now) due.emplace_back(t.dueMs, id);
        }
    }
    std::sort(due.begin(), due.end());
    size_t fired = 0;
    for (const auto& [when, id] : due) {
        {
            // An earlier handler may have killed, restarted or ended it.
            std::lock_guard<std::mutex> guard(mutex_);
            if (ended_) break;
            auto it = timers_.find(id);
            if (it == timers_.end() || it->second.dueMs > now) continue;
            // Set before the handler runs, so a SetTimer or KillTimer inside it has the last word.
            // Missed ticks are not made up: a 100 ms timer due at 1000 and served at 1350 fires
            // once and is next due at 1450.
            it->second.dueMs = now + it->second.intervalMs;
        }
        OnMessage(Message{kTimer, id, 0});
        ++fired;
    }
    return fired;
}

// Gives 80 for a timer 80 ms ahead, 250 for one 1000 ms ahead and 0 for one overdue. Comparing
// before subtracting keeps an overdue timer from wrapping the unsigned difference to a huge wait.
uint32_t Dialog::waitBudgetMs() const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!sent_.empty() || !posted_.empty() || ended_) return 0;
    uint64_t budget = kMaxWaitMs;
    const uint64_t now = platform::NowMs();
    for (const auto& [id, t] : timers_) budget = std::min(budget, t.dueMs > now ? t.dueMs - now : 0);
    return static_cast<uint32_t>(budget);
}

// Wakes the loop because its current wait was worked out without this timer and could run past its
// due time.
void Dialog::SetTimer(uint32_t id, uint32_t ms) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        timers_[id] = Timer{ms, platform::NowMs() + ms};
    }
    CurrentBackend().Wake();
}

bool Dialog::KillTimer(uint32_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    return timers_.erase(id) != 0;
}

bool Dialog::HasTimer(uint32_t id) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return timers_.count(id) != 0;
}

size_t Dialog::TimerCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return timers_.size();
}

void Dialog::SetTitle(const std::string& title) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (title_ == title) return;
        title_ = title;
    }
    CurrentBackend().WindowChanged(*this);
}

std::string Dialog::Title() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return title_;
}

void Dialog::Show(ShowState state) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (state_ == state) return;
        state_ = state;
    }
    CurrentBackend().WindowChanged(*this);
}

Dialog::ShowState Dialog::State() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return state_;
}

void Dialog::Activate() { CurrentBackend().WindowChanged(*this); }

void Dialog::SetIcon(int iconNumber, bool large) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        (large ? largeIcon_ : smallIcon_) = iconNumber;
    }
    CurrentBackend().WindowChanged(*this);
}

int Dialog::Icon(bool large) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return large ? largeIcon_ : smallIcon_;
}

bool Dialog::ChooseMenuCommand(uint32_t command) {
    bool system = false;
    Menu* holder = menuBar_.MenuHolding(command);
    if (!holder) {
        holder = systemMenu_.MenuHolding(command);
        system = holder != nullptr;
    }
    if (!holder) return false;
    // Handled directly rather than posted, so the handler has updated the menu before IsEnabled is
    // asked.
    OnMessage(Message{kInitMenuPopup, reinterpret_cast<uintptr_t>(holder), 0});
    if (!holder->IsEnabled(command)) return false;
    return Post(system ? kSysCommand : kCommand, command, 0);
}

uint32_t Dialog::TrackPopupMenu(Menu& popup) {
    OnMessage(Message{kInitMenuPopup, reinterpret_cast<uintptr_t>(&popup), 0});
    return CurrentBackend().TrackPopupMenu(*this, popup);
}

void Dialog::AddControl(Control& control) {
    control.owner_ = this;
    controls_.push_back(&control);
}

Control* Dialog::FindControl(int id) const {
    for (Control* c : controls_) {
        if (c->Id() == id) return c;
    }
    return nullptr;
}

intptr_t Dialog::DefaultHandling(const Message& m) {
    switch (m.id) {
        case kClose:
            EndDialog(kIdCancel);
            return 0;
        case kCommand:
            if (m.wParam == kIdOk || m.wParam == kIdCancel) EndDialog(static_cast<intptr_t>(m.wParam));
            return 0;
        case kSysCommand:
            switch (m.wParam & 0xFFF0) {
                case kScMinimize: Show(ShowState::Minimized); break;
                case kScRestore: Show(ShowState::Normal); break;
                // Goes through kClose instead of calling EndDialog, so an OnMessage override can
                // handle the close itself.
                case kScClose: Post(kClose, 0, 0); break;
                default: break;
            }
            return 0;
        default:
            return 0;
    }
}

}  // namespace ui
