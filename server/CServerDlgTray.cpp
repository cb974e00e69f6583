// The window's tray icon and its alert: a log line from the server thread makes the icon
// blink between 132 and 133 five times and then stay on 132 until Reset Icon; minimising
// with the tray icon on hides the window, a double click on the icon brings it back.
#include <mutex>

#include "platform/ui/Message.h"
#include "server/CAboutDlg.h"
#include "server/CServerDlg.h"
#include "server/TimeText.h"

namespace {

constexpr uint32_t kBlinkOnTimer = 1;   // shows icon 133 when it fires
constexpr uint32_t kBlinkOffTimer = 2;  // back to icon 132
constexpr uint32_t kBlinkMs = 1000;
constexpr int kBlinks = 5;

}  // namespace

void CServerDlg::OnSysCommand(uintptr_t command) {
    const uintptr_t cmd = command & ~static_cast<uintptr_t>(0xF);
    if (cmd == hubui::kSysAbout) {
        CAboutDlg about;
        about.RunModal();
    } else if (cmd == ui::kScMinimize && core.trayIconOn) {
        Show(ShowState::Hidden);
        core.startMinimized = true;
        core.SaveSettings();
    } else {
        DefaultHandling(ui::Message{ui::kSysCommand, command, 0});
    }
}

void CServerDlg::OnTrayNotify(uintptr_t, intptr_t lParam) {
    if (lParam != static_cast<intptr_t>(ui::kLButtonDblClk)) return;
    Show(ShowState::Normal);
    Activate();
    core.startMinimized = false;
    core.SaveSettings();
}

void CServerDlg::OnTrayIcon() {
    core.trayIconOn = !core.trayIconOn;
    if (!core.trayIconOn) {
        trayIcon.Show(0);
    } else {
        trayIcon.Show(hubui::kIconNormal);
        trayIcon.SetTooltip("Qorv_Hub");
    }
    core.SaveSettings();
}

void CServerDlg::OnServerLog(uintptr_t wParam, char* text) {
    if (!text) return;
    const std::string line = LogBoxLine(NowSeconds(), text);
    AddLogLine(line);
    if (wParam != 0) StartAlert(line);
    delete[] text;
}

void CServerDlg::StartAlert(const std::string& line) {
    // A new alert during the blinking starts again from the first blink with one timer.
    KillTimer(kBlinkOnTimer);
    KillTimer(kBlinkOffTimer);
    alertOn = true;
    SetTimer(kBlinkOnTimer, kBlinkMs);
    blinkCount = 0;
    trayIcon.Show(hubui::kIconAlertA);
    trayIcon.SetTooltip(line);
}

void CServerDlg::OnTimer(uintptr_t id) {
    KillTimer(static_cast<uint32_t>(id));
    if (id == kBlinkOnTimer) {
        trayIcon.Show(hubui::kIconAlertB);
        SetTimer(kBlinkOffTimer, kBlinkMs);
    } else if (id == kBlinkOffTimer) {
        trayIcon.Show(hubui::kIconAlertA);
        if (++blinkCount < kBlinks) SetTimer(kBlinkOnTimer, kBlinkMs);
    }
}

void CServerDlg::OnResetIcon() {
    KillTimer(kBlinkOnTimer);
    KillTimer(kBlinkOffTimer);
    blinkCount = 0;
    alertOn = false;
    trayIcon.Show(hubui::kIconNormal);
}
