// The settings file "./Qorv_Hub.ini": listen address, window options and the input-file
// queue, read once at start and rewritten after every request and every change; and the
// listen address the server thread binds to.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Socket.h"
#include "platform/ui/MessageBox.h"
#include "server/CServerDlg.h"

namespace {

// Moves settings between the file and the window, with the queue's lock held while the queue is
// loaded or saved. Loading goes from the listen address to the window options, the queued files
// and the recovery of hand-outs, and then opens the queue's head. A save rewrites the WIP section
// and whatever sections the queue appends, but not the listen address, which is written just when
// a key was missing. The host text becomes a bindable endpoint in a separate step that needs the
// settings loaded first.
constexpr char kNetworking[] = "Networking";
constexpr char kWip[] = "WIP";
// A missing HostIP or HostPort reads as these, which are replaced by the defaults at once.
constexpr char kHostSentinel[] = "bogus";
constexpr char kDefaultHost[] = "255.255.255.0";
// Far outside the port range, so it cannot be mistaken for a usable port in the file.
constexpr int kPortSentinel = 888888888;
constexpr unsigned kDefaultPort = 23147;

}  // namespace

// The address comes first because the title shows it. A slot without a file name ends the load at
// once, before hand-outs are recovered or result logs opened. The lock must be recursive, since
// UpdateTitle takes it again.
bool CServerDlg::LoadSettings() {
    std::lock_guard<std::recursive_mutex> guard(inputs.lock);
    LoadListenAddress();
    UpdateTitle();
    unsigned nFiles = 0;
    SettingsFile.ReadInt(kWip, "nfiles", &nFiles, 0);
    LoadWindowOptions();
    // The queue holds four files; an edited nFiles above that reads only File0 to File3.
    const unsigned listed = nFiles < InputQueue::kMaxFiles ? nFiles : InputQueue::kMaxFiles;
    for (unsigned a = 0; a < listed; ++a)
        if (!LoadQueueSlot(a)) return false;
    // Runs after the slots are loaded and before the queue's head is opened, and also when the
    // file lists no queue.
    inputs.RecoverHandOuts("data");
    if (nFiles != 0) {
        if (inputs.fileCount > 3) EnableAddFile(false);
        inputs.OpenQueueHead();
        UpdateTitle();
    }
    inputs.OpenResultLogs();
    return true;
}

void CServerDlg::LoadListenAddress() {
    std::string host;
    SettingsFile.ReadString(kNetworking, "HostIP", host, kHostSentinel);
    if (host == kHostSentinel) {
        host = kDefaultHost;
        SettingsFile.WriteString(kNetworking, "HostIP", host.c_str());
    }
    ListenHost = host;

    unsigned port = 0;
    SettingsFile.ReadInt(kNetworking, "HostPort", &port, kPortSentinel);
    if (port == static_cast<unsigned>(kPortSentinel)) {
        port = kDefaultPort;
        SettingsFile.WriteInt(kNetworking, "HostPort", static_cast<int32_t>(port));
    }
    ListenPort = platform::PortFromSetting(port);
    // The test is on the number as read, not on the converted port, and the signed cast lets a
    // negative setting appear as it was typed.
    if (port < 1 || port > 65535)
        PostServerLog("Warning: HostPort %d is not a TCP port; listening on %u", static_cast<int32_t>(port),
                      ListenPort);
}

void CServerDlg::LoadWindowOptions() {
    // ReadBool fills plain bools, while the members are atomics, so the values pass through
    // locals.
    bool tray = true, minimized = false;
    SettingsFile.ReadBool(kWip, "TrayIcon", &tray, true);
    SettingsFile.ReadBool(kWip, "Minimized", &minimized, false);
    trayIconOn = tray;
    startMinimized = minimized;
}

bool CServerDlg::LoadQueueSlot(unsigned a) {
    // NoFileName is the one fatal outcome; after other load results the loop goes on to the next
    // slot.
    if (inputs.LoadSlot(SettingsFile, a) != InputQueue::SlotLoad::NoFileName) return true;
    char text[300];
    std::snprintf(text, sizeof text, "Error, section File%u does not exist, or does not have a file name listed", a);
    ui::MessageBox(this, text, "Critical Error");
    exitCode = -1;
    EndDialog(-1);
    return false;
}



bool CServerDlg::SaveSettings() {
    // Held across the whole save so that the file count and the appended sections describe the
    // same queue. OnAddFile calls this with the lock already held.
    std::lock_guard<std::recursive_mutex> guard(inputs.lock);
    // One rewrite for the whole queue: a crash never leaves it half moved on.
    std::vector<platform::ProfileFile::SectionEntries> sections;
    sections.push_back({kWip,
                        {{"nFiles", std::to_string(inputs.fileCount)},
                         {"TrayIcon", trayIconOn ? "true" : "false"},
                         {"Minimized", startMinimized ? "true" : "false"}}});
    inputs.AppendSettings(sections);
    const bool saved = SettingsFile.WriteSections(sections);
    SettingsFile.Flush();
    return saved;
}

bool CServerDlg::StartWinsock() { return platform::SocketsStartup(); }

int CServerDlg::ResolveListenAddress() {
    // Cleared first, so a failed lookup leaves no earlier address behind.
    ListenAddress = platform::Ipv4Endpoint{};
    uint32_t address = platform::ParseDottedIPv4(ListenHost.c_str());
    // A parse result of 0 means the text is tried as a host name; another value skips the lookup.
    if (address == 0 && !platform::ResolveIpv4(ListenHost.c_str(), address)) {
        char text[400];
        std::snprintf(text, sizeof text, "'%s' not fnd, err(%d)", ListenHost.c_str(), platform::LastSocketError());
        ui::MessageBox(this, text);
        return -1;
    }
    ListenAddress.address = address;
    ListenAddress.port = ListenPort;
    return 0;
}

void CServerDlg::UpdateTitle() {
    std::lock_guard<std::recursive_mutex> guard(inputs.lock);
    char title[400];
    // "Serving" reflects a non-empty queue, not whether the server thread is listening. Text
    // beyond 399 characters is cut off.
    std::snprintf(title, sizeof title, "Qorv Server Version 2 (%s:%d) %s", ListenHost.c_str(), ListenPort,
                  inputs.fileCount != 0 ? "Serving" : "Not Serving");
    SetTitle(title);
}
