// Tray icon state and its notifications to the dialog.
#include "platform/ui/TrayIcon.h"

#include "platform/ui/Backend.h"
#include "platform/ui/Dialog.h"

namespace ui {

// Holds the icon number, the tooltip and the target of mouse notifications under one mutex.
// Changes go out to the back end through TrayChanged, and mouse input comes back through Notify as
// a message posted to the target dialog.
void TrayIcon::SetNotification(Dialog* target, uint32_t message) {
    std::lock_guard<std::mutex> guard(mutex_);
    target_ = target;
    message_ = message;
}

void TrayIcon::Show(int iconNumber) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        icon_ = iconNumber;
    }
    // Called with the lock released: the mutex is not recursive, and the getters of the object
    // passed here take it again.
    CurrentBackend().TrayChanged(*this, true);
}

bool TrayIcon::Visible() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return icon_ != 0;
}

int TrayIcon::Icon() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return icon_;
}

void TrayIcon::SetTooltip(const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        tooltip_ = text;
    }
    CurrentBackend().TrayChanged(*this, false);
}

std::string TrayIcon::Tooltip() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return tooltip_;
}

bool TrayIcon::Notify(uint32_t mouseMessage) {
    Dialog* target;
    uint32_t message;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (icon_ == 0 || !target_) return false;
        target = target_;
        message = message_;
    }
    // Posts from copies made under the lock, so the dialog's code runs without it.
    return target->Post(message, id_, static_cast<intptr_t>(mouseMessage));
}

}  // namespace ui
