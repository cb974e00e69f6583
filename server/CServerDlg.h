// The server's main window. It owns the input-file queue (InputQueue) and the client registry
// (ClientList), shows them in the Files and Clients grids, keeps the log box, the tray icon
// and the settings file, and starts and stops the server thread (ServerThreadProc).
//
// Threads: handlers run on the dialog's thread (the GUI thread); the server thread works on
// the input-file queue (inputs, its own class with its own lock, which shows its changes
// through QueueHost) and the registry. Two locks guard the shared state: serverLock
// (the registry, the request being served, the Clients grid) and inputs.lock (queue,
// counters, current file, result logs, settings file). When both are needed the grid's lock
// is taken first.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/PostTarget.h"
#include "platform/Socket.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/EditField.h"
#include "platform/ui/LogBox.h"
#include "platform/ui/Menu.h"
#include "platform/ui/StaticText.h"
#include "platform/ui/TrayIcon.h"
#include "server/CLockedGridCtrl.h"
#include "server/ClientList.h"
#include "server/IniFile.h"
#include "server/InputFileInfo.h"
#include "server/InputQueue.h"
#include "server/QueueHost.h"
#include "server/ResultLogFiles.h"
#include "server/ServerHost.h"

class OutputSink;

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

class CServerDlg : public ui::Dialog, public PostTarget, public ServerHost, public QueueHost {
public:
    CServerDlg();
    ~CServerDlg() override;

    // After the dialog's loop has ended, whichever way (close box, Exit, Escape): stops the
    // server thread and waits for it, saves the settings, closes the files and deletes the
    // output sink, in that order. Safe to call more than once.
    void ShutDown();

    // --- Input-file queue and settings ------------------------------------------------
    // At dialog start: the listen address, window options and the queue. False when the
    // settings name a file section without a file name: the program is to end (exit -1).
    bool LoadSettings();
    // False when the settings file could not be replaced (it then keeps its old contents).
    bool SaveSettings();
    bool StartWinsock();
    int ResolveListenAddress();
    void OnAddFile();
    // The title for the queue's state ("... Serving" / "... Not Serving").
    void UpdateTitle();

    // QueueHost, for the input-file queue (either thread, its lock held).
    void ShowFilesRow(int row, const InputFileInfo& slot) override;
    void ClearFilesRow(int row) override;
    void SetFilesRowName(int row, const std::string& text) override;
    void AddLogLine(const std::string& line) override;
    void EnableAddFile(bool enable) override;
    void QueueChanged() override { UpdateTitle(); }
    void LogQueueEvent(const std::string& text) override { PostServerLog("%s", text.c_str()); }

    // --- Clients grid -------------------------------------------------------------------
    // The row of the registry's current record (server thread, serverLock held).
    void UpdateClientRow();

    // --- Messages from the server thread -------------------------------------------------
    // Posts a log line for the log box (raising the tray alert); printf-style.
    void PostServerLog(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // ServerHost, for the client registry (server thread).
    void LogEvent(const char* text) override;
    void ShowMessage(const char* text, const char* caption) override;
    int64_t NowSeconds() override;
    // PostTarget, for the output sink (any thread).
    bool PostText(uint32_t message, uintptr_t wParam, char* text) override;

    // Wall clock of the dialog and its registry (tests set it).
    std::function<int64_t()> wallClock;

    // The port the server thread is listening on, 0 while it is not listening.
    uint16_t BoundPort() const { return boundPort.load(); }
    // The exit code the program should end with (-1 after a fatal settings error).
    int ExitCode() const { return exitCode; }

    // --- Controls -------------------------------------------------------------------------
    ui::LogBox logBox{hubui::kLogBox};
    ui::EditField pathEdit{hubui::kPathEdit};
    ui::EditField lineCountEdit{hubui::kLineCountEdit};
    ui::Button addFileButton{hubui::kAddFileButton, "Add File"};
    CLockedGridCtrl filesGrid{hubui::kFilesGrid, 5, 6, 1, 1};
    // The server's lock: the client registry, the request being served and the Clients grid,
    // whose sort takes it too.
    platform::RecursiveLock serverLock;
    CLockedGridCtrl clientsGrid{hubui::kClientsGrid, 1, 7, 1, 1, serverLock};
    ui::StaticText activeClientsText{hubui::kActiveClientsText};
    ui::TrayIcon trayIcon{hubui::kTrayId};
    ui::Menu clientsPopup;  // menu 134
    ui::Menu filesPopup;    // menu 136

    // --- Window state ----------------------------------------------------------------------
    std::atomic<bool> trayIconOn{false};
    std::atomic<bool> startMinimized{false};
    bool alertOn = false;
    int blinkCount = 0;

    // --- Queue and settings file ------------------------------------------------------------
    InputQueue inputs{*this};
    IniFile SettingsFile;

    // --- Listening --------------------------------------------------------------------------
    std::string ListenHost;
    uint16_t ListenPort = 0;
    platform::Ipv4Endpoint ListenAddress;

    // --- Registry and server thread -----------------------------------------------------
    ClientList clients;
    std::thread threadHandle;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> threadEnded{false};
    std::atomic<uint16_t> boundPort{0};
    // How long a connection may take for its whole request frame, and for taking its reply;
    // how long before its first byte; how many may be open at once (0: from the process's
    // descriptor limit). Tests shorten them.
    uint32_t requestTimeoutMs = 30000;
    uint32_t firstByteTimeoutMs = 10000;
    size_t maxConnections = 0;
    // How long repeats of a peer's error are counted before their count is logged.
    uint32_t foldWindowMs = 10000;
    // listenSocket is published under socketLock, so that a stop can wake the server thread
    // from the GUI thread.
    std::mutex socketLock;
    platform::Socket listenSocket;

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
    void StopServerThread();
    void BuildMenus();
    void AddLogBoxLine(const std::string& line) { AddLogLine(line); }
    // The steps of LoadSettings: the listen address (defaults written back), the window
    // options, and one queued file's section (false: the fatal "Critical Error" box).
    void LoadListenAddress();
    void LoadWindowOptions();
    bool LoadQueueSlot(unsigned section);

    int exitCode = 0;
    OutputSink* previousSink = nullptr;
    OutputSink* ownSink = nullptr;
    bool shutDown = false;
    bool settingsLoaded = false;  // only then may a save at the end rewrite the queue
};

// Compares two Clients-grid cells by the sort column of the grid that data points to (a
// const ui::Grid*, as given to SetCompareFunction): names and dates as bytes, the rate as a
// floating-point number, counts and the score by their leading integer.
int CompareClientCells(const std::string& cell1, const std::string& cell2, intptr_t data);
// The data CompareClientCells takes for grid.
inline intptr_t ClientsGridSortData(const ui::Grid& grid) { return reinterpret_cast<intptr_t>(&grid); }
