// Headless presentation: a self-pipe wakes the loop (also from a stop signal), records
// keep what a window would have shown.
#include "platform/ui/HeadlessBackend.h"

#include <algorithm>

#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Message.h"
#include "platform/ui/TrayIcon.h"

namespace ui {

// Stands in for a window: it records or prints what the model reports, under mutex_, and answers
// message boxes and pop-up menus at once, so only WaitForEvents sleeps. A stop signal takes two
// steps: the handler set up by CatchStopSignals sets stopSignalled_ and wakes the pipe, then the
// thread leaving WaitForEvents turns that flag into a posted kClose.
HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend::~HeadlessBackend() = default;

void HeadlessBackend::WaitForEvents(uint32_t maxMs) {
    // Without a pipe (out of descriptors) the queue is looked at now and then instead.
    wake_.Wait(maxMs, 10);
    // Checked after a time-out as well as after a wake, since both end the wait alike.
    takeStopRequest();
}

// Takes no lock, so it can be called while mutex_ is held.
void HeadlessBackend::Wake() { wake_.Wake(); }

void HeadlessBackend::takeStopRequest() {
    // The exchange reads and clears the flag in one step, so several signals caught during one
    // wait give a single kClose.
    if (!stopSignalled_.exchange(false)) return;
    std::lock_guard<std::mutex> guard(mutex_);
    // Holding the lock keeps DialogClosed from removing the pointer while Post uses it.
    if (!openDialogs_.empty()) openDialogs_.back()->Post(kClose, 0, 0);
}

void HeadlessBackend::DialogOpened(Dialog& dialog) {
    std::lock_guard<std::mutex> guard(mutex_);
    openDialogs_.push_back(&dialog);
}

void HeadlessBackend::DialogClosed(Dialog& dialog) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The remaining dialogs keep their order, so back() is still the latest opened one; a dialog
    // not in the list changes nothing.
    openDialogs_.erase(std::remove(openDialogs_.begin(), openDialogs_.end(), &dialog), openDialogs_.end());
}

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

void HeadlessBackend::TrayChanged(TrayIcon& tray, bool iconShown) {
    if (!iconShown) return;
    // The tray is asked before mutex_ is taken, so its methods don't run under this lock.
    int icon = tray.Visible() ? tray.Icon() : 0;
    std::lock_guard<std::mutex> guard(mutex_);
    trayIcons_.push_back(icon);
}

int HeadlessBackend::ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption,
                                    uint32_t flags) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Recorded even when the stream is null. Only the presence of an owner is kept, so a record
    // never points to a destroyed dialog.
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

uint32_t HeadlessBackend::TrackPopupMenu(Dialog&, const Menu& menu) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<uint32_t> commands;
    // Lists the top level only, whereas Find below also looks in sub-menus.
    for (size_t i = 0; i < menu.Count(); ++i) commands.push_back(menu.Item(i).command);
    trackedMenus_.push_back(commands);
    if (popupChoices_.empty()) return 0;
    uint32_t choice = popupChoices_.front();
    // The choice is used up even if refused: with 7 and 9 queued, a menu where 7 is grayed returns
    // 0 and the next menu gets 9.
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

void HeadlessBackend::CatchStopSignals() { platform::CatchStopSignals(stopSignalled_, wake_); }

}  // namespace ui
