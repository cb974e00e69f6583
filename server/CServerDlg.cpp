// The main window's life: construction of its controls and menus, the start-up sequence that
// ends by starting the core's server thread, the message routing, the close and the orderly
// shutdown, and the texts the core and the output sink hand to the window.
#include "server/CServerDlg.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/WindowOutput.h"
#include "foundation/Zlib.h"
#include "platform/Clock.h"
#include "platform/ui/Message.h"
#include "platform/ui/MessageBox.h"

namespace {

// Every log text of the server thread travels in a heap text of this size.
constexpr size_t kLogTextSize = 256;
// The console may wait this long while the window counts the lines of a large file.
constexpr uint32_t kConsoleAddTimeoutMs = 600000;

// Row 0 of a grid takes these entries in array order, so an entry's position in its array is its
// column index.
struct Column {
    const char* header;
    int width;
};
constexpr Column kFilesColumns[] = {{"FileName", 245},  {"Tot Items", 83}, {"WIP Items", 78},
                                    {"Done Items", 83}, {"Skipped", 72},   {"ToDo Items", 83}};
constexpr Column kClientsColumns[] = {{"Client Name / IP", 175}, {"# WIP", 62},     {"# Done", 70},
                                      {"Last Seen", 90},         {"AveRate", 96},   {"Finish Dt", 90},
                                      {"Prod Score", 90}};

// Copies text into a new[] buffer of at least minSize bytes: with 256, a 10-character text gets
// 256 bytes and a 300-character one gets 301. Returns null when memory runs out. The caller owns
// the buffer until a successful Post hands it on, and it must be freed with delete[].
char* heapCopy(const char* text, size_t minSize) {
    size_t len = std::strlen(text);
    size_t size = len + 1 > minSize ? len + 1 : minSize;
    char* copy = new (std::nothrow) char[size];
    if (!copy) return nullptr;
    std::memcpy(copy, text, len + 1);
    return copy;
}

}  // namespace

CServerDlg::CServerDlg() : ui::Dialog("Qorv Server Version 2") {
    AddControl(addFileButton);
    AddControl(pathEdit);
    AddControl(lineCountEdit);
    AddControl(filesGrid);
    AddControl(clientsGrid);
    AddControl(activeClientsText);
    AddControl(logBox);
    BuildMenus();
    SetIcon(hubui::kIconNormal, true);
}

// ShutDown does nothing the second time, so this call matters only when the owner did not shut the
// window down itself. It comes before Destroy because the core and the sink still refer to this
// window.
CServerDlg::~CServerDlg() {
    ShutDown();
    Destroy();
}

void CServerDlg::BuildMenus() {
    ui::Menu& file = MenuBar().AppendPopup("&File");
    file.AppendItem(hubui::kCmdExit, "&Exit");
    ui::Menu& options = MenuBar().AppendPopup("Options");
    options.AppendItem(hubui::kCmdTrayIcon, "Tray Icon");
    options.AppendItem(hubui::kCmdResetIcon, "Reset Icon");

    clientsPopup.AppendItem(hubui::kCmdRemoveClient, "Remove client from Grid.");
    clientsPopup.AppendItem(hubui::kCmdRenameClient, "Rename Client on next contact");
    clientsPopup.AppendItem(hubui::kCmdSendNote, "Send Note to client on next contact");
    clientsPopup.AppendItem(hubui::kCmdSelectToMerge, "Select this client to merge");
    clientsPopup.AppendItem(hubui::kCmdMergeHere, "Merge Selected Client HERE", true);
    clientsPopup.AppendItem(hubui::kCmdResetStats, "Reset this client's stats");
    clientsPopup.AppendItem(hubui::kCmdViewNewPrimes, "View Clients New Found Primes");
    clientsPopup.AppendItem(hubui::kCmdArchivePrimes, "Archive Clients New Primes.");
    clientsPopup.AppendItem(hubui::kCmdViewAllPrimes, "View Clients Primes (new && archived)");

    filesPopup.AppendItem(hubui::kCmdMoveFileDown, "Move File Down");
    filesPopup.AppendItem(hubui::kCmdMoveFileUp, "Move File Up");
}

// Fills the header row of both grids. The index advances in the width call, after the header text
// has used it, so both calls address the same column.
void CServerDlg::SetupGridColumns() {
    int col = 0;
    for (const Column& c : kFilesColumns) {
        filesGrid.SetItemText(0, col, c.header);
        filesGrid.SetColumnWidth(col++, c.width);
    }
    col = 0;
    for (const Column& c : kClientsColumns) {
        clientsGrid.SetItemText(0, col, c.header);
        clientsGrid.SetColumnWidth(col++, c.width);
    }
}

// Start-up in dependency order: zlib, then the settings, then the tray and minimise choices read
// from them, then sockets, sink and server thread. The early exits return true as well; it is
// EndDialog that ends the window, with 1 for a missing zlib and -1 for settings that did not open.
bool CServerDlg::OnInitDialog() {
    activeClientsText.SetText("0 Active clients");
    clientsGrid.SetHeaderSort(true);
    clientsGrid.SetCompareFunction(CompareClientCells, ClientsGridSortData(clientsGrid));
    filesGrid.SetEditable(false);
    filesGrid.SetRowResize(false);
    filesGrid.SetCellSelection(false);

    trayIcon.SetNotification(this, WM_TRAY_NOTIFY);

    if (!LoadZlib()) {
        ui::MessageBox(this, "Error loading zLib.dll, so I will be exiting NOW!");
        exitCode = 1;  // the program did not run: say so to whoever started it
        EndDialog(exitCode);
        return true;
    }

    SetTitle("Qorv Server Version 2 - Not serving");
    SystemMenu().AppendSeparator();
    SystemMenu().AppendItem(hubui::kSysAbout, "&About Qorv_Hub...");

    SetIcon(hubui::kIconNormal, true);
    SetIcon(hubui::kIconNormal, false);

    SetupGridColumns();
    if (!core.OpenSettings()) {
        EndDialog(-1);
        return true;
    }

    // The flag has its stored value only after OpenSettings, so this block cannot move above that
    // call.
    if (core.trayIconOn) {
        trayIcon.Show(hubui::kIconNormal);
        core.trayIconOn = false;
        OnTrayIcon();
    }
    trayIcon.SetTooltip("Qorv_Hub");

    // Without sockets or an address nothing is served, but the sink is still made, so that
    // no text ever meets a missing one.
    bool canServe = true;
    // The address is resolved only if the sockets started, so at most one of the two boxes
    // appears. Either failure leaves the window open without a server thread.
    if (!core.StartWinsock()) {
        ui::MessageBox(this, "can't call http_init() this machine!!!");
        canServe = false;
    } else if (core.ResolveListenAddress() != 0) {
        ui::MessageBox(this, "can't call http_open() this machine!!!");
        canServe = false;
    }
    if (canServe && core.startMinimized) Post(ui::kSysCommand, ui::kScMinimize, 0);

    // Must come before StartServing, since the server thread may print through the sink as soon as
    // it runs.
    sink.Install(this);

    if (canServe) core.StartServing();
    return true;
}

bool CServerDlg::LoadSettings() {
    if (core.LoadSettings()) return true;
    EndDialog(-1);
    return false;
}

// Routes messages on the GUI thread. Who owns a pointer in lParam depends on the message: log,
// output and message box texts are heap buffers that the handling here must free, while the new
// client's name and the console request belong to a sender waiting in Send and must not be freed
// or kept.
intptr_t CServerDlg::OnMessage(const ui::Message& m) {
    switch (m.id) {
        case ui::kSysCommand: OnSysCommand(m.wParam); return 0;
        case ui::kClose: OnClose(); return 0;
        case ui::kTimer: OnTimer(m.wParam); return 0;
        case ui::kInitMenuPopup: OnInitMenuPopup(reinterpret_cast<ui::Menu*>(m.wParam)); return 0;
        case ui::kCommand:
            switch (m.wParam) {
                // Enter presses the default button, Add File.
                case hubui::kAddFileButton:
                case ui::kIdOk: OnAddFile(); return 0;
                case hubui::kCmdTrayIcon: OnTrayIcon(); return 0;
                case hubui::kCmdExit: OnMenuExit(); return 0;
                case hubui::kCmdResetIcon: OnResetIcon(); return 0;
                default: return DefaultHandling(m);
            }
        case ui::kNotify:
            if (ui::NoticeKind(m.lParam) == ui::kNotifyRightClick) {
                if (m.wParam == static_cast<uintptr_t>(hubui::kClientsGrid)) OnClientsRClick(ui::NoticeRow(m.lParam));
                if (m.wParam == static_cast<uintptr_t>(hubui::kFilesGrid)) OnFilesRClick(ui::NoticeRow(m.lParam));
            }
            return 0;
        case WM_SERVER_LOG: OnServerLog(m.wParam, reinterpret_cast<char*>(m.lParam)); return 0;
        case WM_SERVER_NEWCLIENT: OnNewClient(reinterpret_cast<const char*>(m.lParam)); return 0;
        case WM_OUTPUT_TEXT: OnOutputText(m.wParam, reinterpret_cast<char*>(m.lParam)); return 0;
        case WM_TRAY_NOTIFY: OnTrayNotify(m.wParam, m.lParam); return 0;
        // lParam holds caption and body in one buffer, each with its own terminator. For caption
        // "Error" strlen gives 5, so the body starts at offset 6. The buffer is freed only after
        // the box has closed, because both texts point into it.
        case WM_SERVER_MESSAGEBOX: {
            char* text = reinterpret_cast<char*>(m.lParam);
            const char* caption = text;
            ui::MessageBox(this, text + std::strlen(caption) + 1, caption);
            delete[] text;
            return 0;
        }
        // The request is put into the edit controls and then takes the same path as the Add File
        // button, replacing whatever the operator had typed there.
        case WM_CONSOLE_ADDFILE: {
            const ConsoleAddRequest* add = reinterpret_cast<const ConsoleAddRequest*>(m.lParam);
            pathEdit.SetText(add->path);
            lineCountEdit.SetText(std::to_string(add->lines));
            OnAddFile();
            return 0;
        }
        default: return DefaultHandling(m);
    }
}

// Frees the texts of messages that are dropped without reaching OnMessage. A new message type that
// carries a heap text must be added here too, or its text leaks; messages with borrowed pointers
// must stay out.
void CServerDlg::OnDiscard(const ui::Message& m) {
    if (m.id == WM_SERVER_LOG || m.id == WM_OUTPUT_TEXT || m.id == WM_SERVER_MESSAGEBOX)
        delete[] reinterpret_cast<char*>(m.lParam);
}

// The core is stopped and waited for before the sockets are cleaned up, so that its thread is not
// still using them. Only then does the default handling close the window.
void CServerDlg::OnClose() {
    core.StopAndWait();
    platform::SocketsCleanup();
    DefaultHandling(ui::Message{ui::kClose, 0, 0});
}

// Runs once, whether CServerApp or the destructor calls it first.
void CServerDlg::ShutDown() {
    if (shutDown) return;
    shutDown = true;
    core.ShutDown();
    // Last: the thread that could still print through the sink has ended.
    sink.Remove();
}

// A null text is logged as an empty one. Once Post succeeds the buffer belongs to the message; if
// it fails, the buffer is freed here. When memory runs out the text is dropped.
void CServerDlg::LogEvent(const char* text) {
    char* copy = heapCopy(text ? text : "", kLogTextSize);
    if (copy && !Post(WM_SERVER_LOG, 1, reinterpret_cast<intptr_t>(copy))) delete[] copy;
}

void CServerDlg::ShowMessage(const char* text, const char* caption) {
    // The GUI thread shows the box: the server thread must never wait for the operator.
    const std::string cap = caption ? caption : "";
    const std::string body = text ? text : "";
    // The 2 extra bytes are the two terminators: "Error" with "Disk full" takes 5 + 9 + 2 = 16
    // bytes. WM_SERVER_MESSAGEBOX splits the buffer at the first terminator, so the caption must
    // come first.
    char* both = new (std::nothrow) char[cap.size() + body.size() + 2];
    if (!both) return;
    std::memcpy(both, cap.c_str(), cap.size() + 1);
    std::memcpy(both + cap.size() + 1, body.c_str(), body.size() + 1);
    if (!Post(WM_SERVER_MESSAGEBOX, 0, reinterpret_cast<intptr_t>(both))) delete[] both;
}

void CServerDlg::ShowBox(const std::string& text, const std::string& caption) {
    ui::MessageBox(this, text, caption);
}

// Passes a pointer into the caller's string, which works only because Send waits for the handler;
// a Post here could leave it dangling.
void CServerDlg::RegisterClient(const std::string& name, uint32_t timeoutMs) {
    // The UI layer withdraws a send that timed out before its handler started.
    Send(WM_SERVER_NEWCLIENT, 0, reinterpret_cast<intptr_t>(name.c_str()), timeoutMs);
}

void CServerDlg::ShowNewClient(int row, const std::string& name) { clientsGrid.SetItemText(row, 0, name); }

// Handled means that the window ran the Add File handler, not that the file was accepted.
// Otherwise HasEnded separates a window that is gone for good from one that did not get to the
// request in time.
ConsoleTarget::AddStatus CServerDlg::TryConsoleAdd(ConsoleAddRequest& add) {
    if (Send(WM_CONSOLE_ADDFILE, 0, reinterpret_cast<intptr_t>(&add), kConsoleAddTimeoutMs) ==
        ui::Dialog::SendStatus::Handled)
        return AddStatus::Handled;
    return HasEnded() ? AddStatus::Gone : AddStatus::NotYet;
}

int64_t CServerDlg::NowSeconds() { return wallClock ? wallClock() : platform::WallSeconds(); }

// On false the text was not taken over and still belongs to the caller.
bool CServerDlg::PostText(uint32_t message, uintptr_t wParam, char* text) {
    return Post(message, wParam, reinterpret_cast<intptr_t>(text));
}

void CServerDlg::OnOutputText(uintptr_t wParam, char* text) {
    // The window shows nothing of the client core's texts; it only frees them.
    if (wParam == OutputTextError || wParam == OutputTextInfo) delete[] text;
}

// Ends the modal loop directly, without OnClose; the core is then stopped by the ShutDown call
// that follows RunModal.
void CServerDlg::OnMenuExit() { EndDialog(0); }

// Brings the check mark and the enabled state up to date each time a menu is about to open, so
// code that changes trayIconOn or alertOn need not touch the menu.
void CServerDlg::OnInitMenuPopup(ui::Menu* menu) {
    if (!menu) return;
    menu->SetChecked(hubui::kCmdTrayIcon, core.trayIconOn);
    menu->SetEnabled(hubui::kCmdResetIcon, alertOn);
}

void CServerDlg::OnClientsRClick(int row) {
    if (row <= 0) return;
    uint32_t command = TrackPopupMenu(clientsPopup);
    if (command != 0) Post(command, 0, 0);
}

// File rows run from 1 to fileCount: with 3 files row 3 gets the menu and row 4 does not. Row 0,
// the header, would pass the count test and needs the first check. The lock covers only the
// reading of the count and is released before the menu opens, so other threads do not wait for the
// operator's choice.
void CServerDlg::OnFilesRClick(int row) {
    if (row <= 0) return;
    {
        std::lock_guard<std::recursive_mutex> guard(core.inputs.lock);
        if (static_cast<unsigned>(row) > core.inputs.fileCount) return;
    }
    uint32_t command = TrackPopupMenu(filesPopup);
    if (command != 0) Post(command, 0, 0);
}
