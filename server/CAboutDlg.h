// The About box: the program's name and version and an OK button.
#pragma once
#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/StaticText.h"

class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg();
    ~CAboutDlg() override { Destroy(); }

    ui::StaticText versionText{-1};
    ui::Button okButton;
};
