// What every test of the main window stands on: a temporary working folder, UTC, the headless
// back end recording message boxes and tray icons, and the window under test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "platform/ProfileFile.h"
#include "platform/ui/Backend.h"
#include "platform/ui/HeadlessBackend.h"
#include "server/CServerDlg.h"
#include "support/ScopedWorkDir.h"
#include "support/TextFiles.h"

class DialogGroundTest : public ::testing::Test {
protected:
    DialogGroundTest() {
        setenv("TZ", "UTC", 1);
        tzset();
        backend.SetMessageBoxStream(nullptr);
        ui::SetBackend(&backend);
    }
    ~DialogGroundTest() override {
        dlg.reset();
        ui::SetBackend(nullptr);
    }

    // A value of the window's settings file, "<missing>" when it has none.
    std::string Setting(const char* section, const char* key) const {
        return platform::ProfileFile(work.File("Qorv_Hub.ini")).GetString(section, key, "<missing>", 4096);
    }

    ScopedWorkDir work;
    ui::HeadlessBackend backend;
    std::unique_ptr<CServerDlg> dlg;
};
