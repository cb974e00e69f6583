// The main window without its message loop or server thread, for tests of its queue,
// settings and window logic: a temporary working folder, the headless back end recording
// message boxes and tray icons, UTC and a fixed wall clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/ProfileFile.h"
#include "platform/ui/Backend.h"
#include "platform/ui/HeadlessBackend.h"
#include "server/CServerDlg.h"
#include "support/ScopedWorkDir.h"

// 2023-11-14 22:13:20 UTC, a Tuesday.
constexpr int64_t kTestNow = 1700000000;

class DialogTest : public ::testing::Test {
protected:
    DialogTest() {
        setenv("TZ", "UTC", 1);
        tzset();
        backend.SetMessageBoxStream(nullptr);
        ui::SetBackend(&backend);
    }
    ~DialogTest() override {
        dlg.reset();
        ui::SetBackend(nullptr);
    }

    CServerDlg& NewDialog() {
        dlg.reset();
        dlg = std::make_unique<CServerDlg>();
        dlg->wallClock = [] { return kTestNow; };
        return *dlg;
    }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Setting(const char* section, const char* key) const {
        return platform::ProfileFile(work.File("Qorv_Hub.ini")).GetString(section, key, "<missing>", 4096);
    }
    std::string LastBox() const {
        auto boxes = backend.MessageBoxes();
        return boxes.empty() ? "<none>" : boxes.back().text;
    }
    // Queues path through the Add File controls.
    void AddFile(const std::string& path, int lineCount = 0) {
        dlg->pathEdit.SetText(path);
        dlg->lineCountEdit.SetText(std::to_string(lineCount));
        dlg->OnAddFile();
    }

    ScopedWorkDir work;
    ui::HeadlessBackend backend;
    std::unique_ptr<CServerDlg> dlg;
};
