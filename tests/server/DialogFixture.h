// The main window without its message loop or server thread, for tests of its queue,
// settings and window logic: a temporary working folder, the headless back end recording
// message boxes and tray icons, UTC and a fixed wall clock.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DialogGroundFixture.h"
#include "server/CServerDlg.h"

// 2023-11-14 22:13:20 UTC, a Tuesday.
constexpr int64_t kTestNow = 1700000000;

class DialogTest : public DialogGroundTest {
protected:
    CServerDlg& NewDialog() {
        dlg.reset();
        dlg = std::make_unique<CServerDlg>();
        dlg->wallClock = [] { return kTestNow; };
        return *dlg;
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
};
