// The tray icon in the desktop's system tray, by the freedesktop system-tray protocol: the
// icon is a small window that the tray manager (owner of the selection
// "_NET_SYSTEM_TRAY_S<screen>") embeds by XEmbed after a dock request. The dock follows
// trays that start or stop while the program runs.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/fltk/ControlView.h"

namespace ui::fltk {

class TrayDock {
public:
    explicit TrayDock(ViewHost& host);
    ~TrayDock();
    TrayDock(const TrayDock&) = delete;
    TrayDock& operator=(const TrayDock&) = delete;

    // Whether a tray manager runs on the screen.
    bool TrayPresent() const;
    // Shows the icon in the tray (asks to be docked when it is not yet); false without a tray.
    bool Show(int icon, const std::string& tooltip);
    // Takes the icon out of the tray.
    void Remove();
    // True once the tray manager has embedded the icon (not merely been asked to).
    bool Embedded() const;
    // The icon's X window (0 when none), for tests.
    unsigned long WindowId() const;
    // Called when a tray starts or stops, or the icon is embedded or released.
    void OnChange(std::function<void()> callback) { onChange_ = std::move(callback); }

private:
    class IconWindow;
    static int onXEvent(void* event, void* self);
    bool handleXEvent(void* event);
    void watchManager();
    bool requestDock();
    void destroyIcon();

    ViewHost& host_;
    std::unique_ptr<IconWindow> icon_;
    unsigned long manager_ = 0;  // the tray manager's window, 0 when none
    bool embedded_ = false;
    std::function<void()> onChange_;
};

}  // namespace ui::fltk
