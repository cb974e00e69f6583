// Headless presentation: a self-pipe wakes the loop (also from a signal handler), records
// keep what a window would have shown.
#include "platform/ui/HeadlessBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Message.h"
#include "platform/ui/TrayIcon.h"

namespace ui {
namespace {

// The signal handler may only touch these: an atomic flag and a pipe write.
std::atomic<int> signalWakeFd{-1};
std::atomic<bool> stopSignalled{false};

// The flag is set before the byte is written, so a loop woken by the byte finds it set. The dialog
// is not posted to from here because Post takes a mutex that the interrupted thread may hold.
void onStopSignal(int) {
    stopSignalled.store(true);
    int fd = signalWakeFd.load();
    if (fd >= 0) {
        char b = 's';
        ssize_t ignored = write(fd, &b, 1);
        (void)ignored;
    }
}

}  // namespace

HeadlessBackend::HeadlessBackend() {
    int fds[2];
    // Without O_NONBLOCK the drain loop in WaitForEvents would hang on an empty pipe, and Wake on
    // a full one.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

HeadlessBackend::~HeadlessBackend() {
    int mine = wakeWrite_;
    // Cleared only if it still holds this back end's descriptor, so another one that called
    // CatchStopSignals later keeps its wake-up.
    signalWakeFd.compare_exchange_strong(mine, -1);
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

// A Wake that comes before poll leaves its byte in the pipe, so poll returns at once and the
// wake-up is not lost. The stop flag is tested after the pipe is emptied; a signal arriving later
// leaves a byte for the next wait.
void HeadlessBackend::WaitForEvents(uint32_t maxMs) {
    if (wakeRead_ >= 0) {
        pollfd p{wakeRead_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<uint32_t>(maxMs, 0x7FFFFFFF)));
        char drain[64];
        while (read(wakeRead_, drain, sizeof drain) > 0) {
        }
    } else {
        // No pipe (out of descriptors): poll the queue now and then instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(maxMs, 10)));
    }
    takeStopRequest();
}

void HeadlessBackend::Wake() {
    if (wakeWrite_ < 0) return;
    char b = 'w';
    ssize_t ignored = write(wakeWrite_, &b, 1);  // a full pipe already means "awake"
    (void)ignored;
}

// The dialog opened last gets the kClose. Post runs with mutex_ held and calls Wake, so Wake must
// not take this lock.
void HeadlessBackend::takeStopRequest() {
    if (!stopSignalled.exchange(false)) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!openDialogs_.empty()) openDialogs_.back()->Post(kClose, 0, 0);
}

void HeadlessBackend::DialogOpened(Dialog& dialog) {
    std::lock_guard<std::mutex> guard(mutex_);
    openDialogs_.push_back(&dialog);
}

void HeadlessBackend::DialogClosed(Dialog& dialog) {
    std::lock_guard<std::mutex> guard(mutex_);
    openDialogs_.erase(std::remove(openDialogs_.begin(), openDialogs_.end(), &dialog), openDialogs_.end());
}

// Title locks the dialog while mutex_ is held, so the order is back end first, then dialog; Dialog
// must release its own lock before calling here. Show and SetIcon also lead here, so an unchanged
// title may be written again.
void HeadlessBackend::WindowChanged(Dialog& dialog) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (echoStream_) {
        std::fprintf(echoStream_, "[title] %s\n", dialog.Title().c_str());
        std::fflush(echoStream_);
    }
}

void HeadlessBackend::LogLineAdded(LogBox&, const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (echoStream_) {
        std::fprintf(echoStream_, "%s\n", line.c_str());
        std::fflush(echoStream_);
    }
}

// An icon that is not visible is recorded as 0.
void HeadlessBackend::TrayChanged(TrayIcon& tray, bool iconShown) {
    if (!iconShown) return;
    int icon = tray.Visible() ? tray.Icon() : 0;
    std::lock_guard<std::mutex> guard(mutex_);
    trayIcons_.push_back(icon);
}

// Answers kIdOk without waiting, whatever the flags ask for.
int HeadlessBackend::ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption,
                                    uint32_t flags) {
    std::lock_guard<std::mutex> guard(mutex_);
    boxes_.push_back({text, caption, flags, owner != nullptr});
    if (boxStream_) {
        if (caption.empty()) {
            std::fprintf(boxStream_, "%s\n", text.c_str());
        } else {
            std::fprintf(boxStream_, "%s: %s\n", caption.c_str(), text.c_str());
        }
        std::fflush(boxStream_);
    }
    return static_cast<int>(kIdOk);
}

// Each call uses up one queued choice, even one it rejects: if 7 is queued but grayed in this
// menu, the result is 0 and 7 is gone. With nothing queued the result is 0 too.
uint32_t HeadlessBackend::TrackPopupMenu(Dialog&, const Menu& menu) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<uint32_t> commands;
    for (size_t i = 0; i < menu.Count(); ++i) commands.push_back(menu.Item(i).command);
    trackedMenus_.push_back(commands);
    if (popupChoices_.empty()) return 0;
    uint32_t choice = popupChoices_.front();
    popupChoices_.pop_front();
    // Only an enabled item of this menu can be chosen, as with a mouse.
    const MenuItem* item = menu.Find(choice);
    return item && !item->separator && !item->grayed ? choice : 0;
}

void HeadlessBackend::SetMessageBoxStream(FILE* stream) {
    std::lock_guard<std::mutex> guard(mutex_);
    boxStream_ = stream;
}

void HeadlessBackend::SetEchoStream(FILE* stream) {
    std::lock_guard<std::mutex> guard(mutex_);
    echoStream_ = stream;
}

std::vector<HeadlessBackend::MessageBoxRecord> HeadlessBackend::MessageBoxes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return boxes_;
}

std::vector<int> HeadlessBackend::TrayIconHistory() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return trayIcons_;
}

void HeadlessBackend::ChoosePopupCommand(uint32_t command) {
    std::lock_guard<std::mutex> guard(mutex_);
    popupChoices_.push_back(command);
}

std::vector<std::vector<uint32_t>> HeadlessBackend::TrackedMenus() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return trackedMenus_;
}

void HeadlessBackend::CatchStopSignals() {
    // Set before the handlers are installed, so the first signal already finds the pipe.
    signalWakeFd.store(wakeWrite_);
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace ui
