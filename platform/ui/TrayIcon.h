// The tray indicator: which icon it shows (by resource number; 0 removes it), its tooltip,
// and the dialog and message that get its mouse notifications.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

namespace ui {

class Dialog;

class TrayIcon {
public:
    explicit TrayIcon(uint32_t id) : id_(id) {}
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    uint32_t Id() const { return id_; }
    // Where mouse notifications go: message with wParam the tray id and lParam the mouse
    // message (kLButtonDblClk, ...).
    void SetNotification(Dialog* target, uint32_t message);
    // Shows the icon with this number, or removes the icon for 0.
    void Show(int iconNumber);
    bool Visible() const;
    int Icon() const;  // the last icon shown, 0 when removed
    void SetTooltip(const std::string& text);
    std::string Tooltip() const;
    // What the person's mouse does on the icon (back ends and tests call it); false when
    // the icon is not shown or nobody listens.
    bool Notify(uint32_t mouseMessage);

private:
    const uint32_t id_;
    mutable std::mutex mutex_;
    Dialog* target_ = nullptr;
    uint32_t message_ = 0;
    int icon_ = 0;
    std::string tooltip_;
};

}  // namespace ui
