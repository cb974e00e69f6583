// The About box's controls; it has no handlers of its own (OK ends it).
#include "server/CAboutDlg.h"

#include "platform/ui/Message.h"

namespace {
constexpr int kAboutIcon = 128;
}

CAboutDlg::CAboutDlg() : ui::Dialog("About Qorv_Hub"), okButton(static_cast<int>(ui::kIdOk), "OK") {
    versionText.SetText("Qorv_Hub Version 1.10");
    AddControl(versionText);
    AddControl(okButton);
    SetIcon(kAboutIcon, true);
    SetIcon(kAboutIcon, false);
}
