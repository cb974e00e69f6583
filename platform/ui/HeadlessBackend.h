// The back end for machines without a display: the model keeps all state, message boxes go
// to standard error and are recorded, and pop-up menus choose what a test asked for. With
// CatchStopSignals, SIGINT and SIGTERM close the running dialog as its close box would.
#pragma once
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WakePipe.h"
#include "platform/ui/Backend.h"

namespace ui {

class HeadlessBackend : public Backend {
public:
    struct MessageBoxRecord {
        std::string text;
        std::string caption;
        uint32_t flags = 0;
        bool hadOwner = false;
    };

    HeadlessBackend();
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    bool Interactive() const override { return false; }
    void WaitForEvents(uint32_t maxMs) override;
    void Wake() override;

    void DialogOpened(Dialog& dialog) override;
    void DialogClosed(Dialog& dialog) override;
    void WindowChanged(Dialog& dialog) override;
    void LogLineAdded(LogBox& box, const std::string& line) override;
    void TrayChanged(TrayIcon& tray, bool iconShown) override;
    int ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption,
                       uint32_t flags) override;
    uint32_t TrackPopupMenu(Dialog& owner, const Menu& menu) override;

    // Where message boxes are written (standard error unless changed; null: nowhere).
    void SetMessageBoxStream(FILE* stream);
    // Where titles and log-box lines are echoed (nowhere unless set), so that a person
    // running the program without a window sees what it would show.
    void SetEchoStream(FILE* stream);

    std::vector<MessageBoxRecord> MessageBoxes() const;
    // Icon numbers the tray was told to show, in order (0 for a removal).
    std::vector<int> TrayIconHistory() const;
    // The next pop-up menus choose these commands, one each; without one a menu chooses 0.
    void ChoosePopupCommand(uint32_t command);
    // Menus tracked so far, each as the commands of its items.
    std::vector<std::vector<uint32_t>> TrackedMenus() const;

    // SIGINT and SIGTERM post the close message to the dialog that opened last. One
    // back end of the process catches them at a time.
    void CatchStopSignals();

private:
    void takeStopRequest();

    // Declared first, so that the pipe, which stops the signals reaching it, goes first.
    std::atomic<bool> stopSignalled_{false};
    platform::WakePipe wake_;
    mutable std::mutex mutex_;
    FILE* boxStream_ = stderr;
    FILE* echoStream_ = nullptr;
    std::vector<MessageBoxRecord> boxes_;
    std::vector<int> trayIcons_;
    std::deque<uint32_t> popupChoices_;
    std::vector<std::vector<uint32_t>> trackedMenus_;
    std::vector<Dialog*> openDialogs_;
};

}  // namespace ui
