// The server's main window: the Files and Clients grids, the log box, the tray icon and the
// menus, over the server's core (ServerCore), which owns the queue, the registry, the
// settings file and the server thread. The window shows the core through CoreHost and feeds
// it the operator's Add File, tray and minimise choices.
//
// Threads: handlers run on the dialog's thread (the GUI thread). The server thread reaches
// the window only through CoreHost: log lines and message boxes are posted, a new client is
// registered by a message sent to this thread, and the Clients grid's rows are written
// under the core's serverLock, which the grid's sort takes too.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/PostTarget.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/EditField.h"
#include "platform/ui/LogBox.h"
#include "platform/ui/Menu.h"
#include "platform/ui/StaticText.h"
#include "platform/ui/TrayIcon.h"
#include "server/CLockedGridCtrl.h"
#include "server/ConsoleCommands.h"
#include "server/CoreHost.h"
#include "server/InputFileInfo.h"
#include "server/InputQueue.h"
#include "server/ServerCore.h"
#include "server/ServerSink.h"

// Messages of the main window.
constexpr uint32_t WM_SERVER_LOG = 1690;        // posted by the server thread: lParam a new[] text
constexpr uint32_t WM_SERVER_NEWCLIENT = 1691;  // sent by the server thread: lParam the client name
constexpr uint32_t WM_TRAY_NOTIFY = 6740;       // the tray icon's mouse notifications
// Posted by the server thread for a message box it must not wait for: lParam a new[]
// "caption\0text\0".
constexpr uint32_t WM_SERVER_MESSAGEBOX = 1692;
// Sent by the console reader: lParam a ConsoleAddRequest* (see ConsoleCommands.h).
constexpr uint32_t WM_CONSOLE_ADDFILE = 1693;

// Control, command and icon numbers.
namespace hubui {
constexpr int kAddFileButton = 1000;
constexpr int kPathEdit = 1001;
constexpr int kLineCountEdit = 1002;
constexpr int kFilesGrid = 1005;
constexpr int kClientsGrid = 1006;
constexpr int kActiveClientsText = 1008;
constexpr int kLogBox = 1009;
constexpr uint32_t kCmdExit = 32771;
constexpr uint32_t kCmdTrayIcon = 32772;
constexpr uint32_t kCmdResetIcon = 32773;
// The pop-up menus' commands: shown with their texts, handled by no command of the server.
constexpr uint32_t kCmdRemoveClient = 32774;
constexpr uint32_t kCmdRenameClient = 32775;
constexpr uint32_t kCmdSelectToMerge = 32776;
constexpr uint32_t kCmdMergeHere = 32777;
constexpr uint32_t kCmdResetStats = 32778;
constexpr uint32_t kCmdViewNewPrimes = 32779;
constexpr uint32_t kCmdArchivePrimes = 32780;
constexpr uint32_t kCmdViewAllPrimes = 32781;
constexpr uint32_t kCmdSendNote = 32782;
constexpr uint32_t kCmdMoveFileDown = 32784;
constexpr uint32_t kCmdMoveFileUp = 32785;
constexpr uint32_t kSysAbout = 16;
constexpr int kIconNormal = 128;
constexpr int kIconAlertA = 132;
constexpr int kIconAlertB = 133;
constexpr uint32_t kTrayId = 131;
constexpr size_t kMaxQueuedFiles = InputQueue::kMaxFiles;
// The Clients grid's columns.
enum ClientsColumn : int {
    kClientName = 0,
    kClientWip = 1,
    kClientDone = 2,
    kClientLastSeen = 3,
    kClientAveRate = 4,
    kClientFinish = 5,
    kClientScore = 6,
};
}  // namespace hubui

class CServerDlg : public ui::Dialog, public PostTarget, public CoreHost, public ConsoleTarget {
public:
    CServerDlg();
    ~CServerDlg() override;

    // After the dialog's loop has ended, whichever way (close box, Exit, Escape): the core's
    // orderly end (thread stopped, settings saved, files closed), then the output sink is
    // deleted. Safe to call more than once.
    void ShutDown();

    // At dialog start: the core's settings; false after a fatal settings error, which ends
    // the dialog (exit -1).
    bool LoadSettings();
    void OnAddFile();

    // QueueHost, for the input-file queue (either thread, its lock held).
    void ShowFilesRow(int row, const InputFileInfo& slot) override;
    void ClearFilesRow(int row) override;
    void SetFilesRowName(int row, const std::string& text) override;
    void AddLogLine(const std::string& line) override;
    void EnableAddFile(bool enable) override;
    void QueueChanged() override { core.UpdateTitle(); }
    void LogQueueEvent(const std::string& text) override { LogEvent(text.c_str()); }

    // ServerHost, for the client registry (server thread): posted, never waited for.
    void LogEvent(const char* text) override;
    void ShowMessage(const char* text, const char* caption) override;
    int64_t NowSeconds() override;
    // CoreHost, for the core and its server thread.
    void RegisterClient(const std::string& name, uint32_t timeoutMs) override;
    void ShowNewClient(int row, const std::string& name) override;
    void ShowClientRow() override { UpdateClientRow(); }
    void ShowTitle(const std::string& title) override { SetTitle(title); }
    void ShowBox(const std::string& text, const std::string& caption) override;
    // PostTarget, for the output sink (any thread).
    bool PostText(uint32_t message, uintptr_t wParam, char* text) override;
    // ConsoleTarget: an "add" line runs on the GUI thread as a press of Add File.
    AddStatus TryConsoleAdd(ConsoleAddRequest& add) override;

    // The row of the registry's current record (server thread, serverLock held).
    void UpdateClientRow();

    // Wall clock of the window and the core (tests set it).
    std::function<int64_t()> wallClock;

    // The exit code the program should end with (-1 after a fatal settings error, 1 when it
    // could not run).
    int ExitCode() const { return exitCode != 0 ? exitCode : core.ExitCode(); }

    // The server without its window. First, so that the Clients grid can take its lock.
    ServerCore core{*this};

    // --- Controls -------------------------------------------------------------------------
    ui::LogBox logBox{hubui::kLogBox};
    ui::EditField pathEdit{hubui::kPathEdit};
    ui::EditField lineCountEdit{hubui::kLineCountEdit};
    ui::Button addFileButton{hubui::kAddFileButton, "Add File"};
    CLockedGridCtrl filesGrid{hubui::kFilesGrid, 5, 6, 1, 1};
    CLockedGridCtrl clientsGrid{hubui::kClientsGrid, 1, 7, 1, 1, core.serverLock};
    ui::StaticText activeClientsText{hubui::kActiveClientsText};
    ui::TrayIcon trayIcon{hubui::kTrayId};
    ui::Menu clientsPopup;  // menu 134
    ui::Menu filesPopup;    // menu 136

    // --- Window state ----------------------------------------------------------------------
    bool alertOn = false;
    int blinkCount = 0;

protected:
    bool OnInitDialog() override;
    intptr_t OnMessage(const ui::Message& m) override;
    void OnDiscard(const ui::Message& m) override;

public:
    // Handlers (public so that tests drive them as the message loop would).
    void OnClose();
    void OnSysCommand(uintptr_t command);
    void OnTrayNotify(uintptr_t wParam, intptr_t lParam);
    void OnTrayIcon();
    void OnServerLog(uintptr_t wParam, char* text);
    void StartAlert(const std::string& line);
    void OnTimer(uintptr_t id);
    void OnResetIcon();
    void OnNewClient(const char* name);
    void OnOutputText(uintptr_t wParam, char* text);
    void OnMenuExit();
    void OnInitMenuPopup(ui::Menu* menu);
    void OnClientsRClick(int row);
    void OnFilesRClick(int row);
    void SetupGridColumns();

private:
    void BuildMenus();

    int exitCode = 0;
    ServerSink sink;
    bool shutDown = false;
};

// Compares two Clients-grid cells by the sort column of the grid that data points to (a
// const ui::Grid*, as given to SetCompareFunction): names and dates as bytes, the rate as a
// floating-point number, counts and the score by their leading integer.
int CompareClientCells(const std::string& cell1, const std::string& cell2, intptr_t data);
// The data CompareClientCells takes for grid.
inline intptr_t ClientsGridSortData(const ui::Grid& grid) { return reinterpret_cast<intptr_t>(&grid); }
