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
#include "server/HandOutStaging.h"

namespace {

constexpr char kNetworking[] = "Networking";
constexpr char kWip[] = "WIP";
// A missing HostIP or HostPort reads as these, which are replaced by the defaults at once.
constexpr char kHostSentinel[] = "bogus";
constexpr char kDefaultHost[] = "255.255.255.0";
constexpr int kPortSentinel = 888888888;
constexpr unsigned kDefaultPort = 23147;

std::string sectionName(unsigned index) { return "File" + std::to_string(index); }

std::string decimal(uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRIu64, value);
    return buf;
}

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

bool CServerDlg::LoadSettings() {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    LoadListenAddress();
    UpdateTitle();
    unsigned nFiles = 0;
    SettingsFile.ReadInt(kWip, "nfiles", &nFiles, 0);
    LoadWindowOptions();
    // The queue holds four files; an edited nFiles above that reads only File0 to File3.
    const unsigned listed = nFiles < hubui::kMaxQueuedFiles ? nFiles : hubui::kMaxQueuedFiles;
    for (unsigned a = 0; a < listed; ++a)
        if (!LoadQueueSlot(a)) return false;
    RecoverHandOuts();
    if (nFiles != 0) {
        if (fileCount > 3) {
            pathEdit.Enable(false);
            addFileButton.Enable(false);
        }
        OpenQueueHead();
        UpdateTitle();
    }
    OpenResultLogs();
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
    if (port < 1 || port > 65535)
        PostServerLog("Warning: HostPort %d is not a TCP port; listening on %u", static_cast<int32_t>(port),
                      ListenPort);
}

void CServerDlg::LoadWindowOptions() {
    bool tray = true, minimized = false;
    SettingsFile.ReadBool(kWip, "TrayIcon", &tray, true);
    SettingsFile.ReadBool(kWip, "Minimized", &minimized, false);
    trayIconOn = tray;
    startMinimized = minimized;
}

bool CServerDlg::LoadQueueSlot(unsigned a) {
    const std::string section = sectionName(a);
    InputFileInfo slot;
    SettingsFile.ReadString(section.c_str(), "FileName", slot.FileName, "");
    if (slot.FileName.empty()) {
        char text[300];
        std::snprintf(text, sizeof text, "Error, section %s does not exist, or does not have a file name listed",
                      section.c_str());
        ui::MessageBox(this, text, "Critical Error");
        exitCode = -1;
        EndDialog(-1);
        return false;
    }
    unsigned value = 0;
    SettingsFile.ReadInt(section.c_str(), "nLines", &value, 0);
    slot.nLines = static_cast<int32_t>(value);
    SettingsFile.ReadInt(section.c_str(), "nWip", &value, 0);
    slot.nWip = static_cast<int32_t>(value);
    SettingsFile.ReadInt(section.c_str(), "nDone", &value, 0);
    slot.nDone = static_cast<int32_t>(value);
    SettingsFile.ReadInt(section.c_str(), "nSkipped", &value, 0);
    slot.nSkipped = static_cast<int32_t>(value);
    std::string offset;
    SettingsFile.ReadString(section.c_str(), "nCurOffset", offset, "0");
    slot.nCurOffset = static_cast<int64_t>(std::strtoull(offset.c_str(), nullptr, 10));
    SettingsFile.ReadBool(section.c_str(), "ReadToEnd", &slot.readToEnd, false);
    SettingsFile.ReadString(section.c_str(), "HeaderLine", slot.storedHeader, "", 4095);

    FILE* probe = std::fopen(slot.FileName.c_str(), "r");
    if (!probe) {
        // The queue is compacted, so the files that remain keep their order and the next
        // save lists them; this line is the operator's record of the one dropped.
        PostServerLog("Dropped %s from the queue: it no longer opens (lines %d, wip %d, done %d, skipped %d)",
                      slot.FileName.c_str(), slot.nLines, slot.nWip, slot.nDone, slot.nSkipped);
        return true;
    }
    std::fclose(probe);
    queue[fileCount] = slot;
    WriteFilesRow(static_cast<int>(fileCount) + 1, queue[fileCount]);
    ++fileCount;
    return true;
}

void CServerDlg::RecoverHandOuts() {
    // A hand-out is the client's once the position after it was saved; one the saved queue
    // does not cover never reached its client and is dropped, so its lines are served again.
    handoutstaging::Recover("data", [this](const std::string& fileName, const handoutstaging::Position& pos) {
        for (unsigned i = 0; i < fileCount; ++i) {
            const InputFileInfo& slot = queue[i];
            if (slot.FileName != fileName) continue;
            if (slot.readToEnd) return true;
            return !pos.end && slot.nCurOffset >= pos.offset;
        }
        return false;
    });
}

bool CServerDlg::SaveSettings() {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    // One rewrite for the whole queue: a crash never leaves it half moved on.
    std::vector<platform::ProfileFile::SectionEntries> sections;
    sections.push_back({kWip,
                        {{"nFiles", decimal(fileCount)},
                         {"TrayIcon", trayIconOn ? "true" : "false"},
                         {"Minimized", startMinimized ? "true" : "false"}}});
    for (unsigned i = 0; i < fileCount; ++i) {
        const InputFileInfo& slot = queue[i];
        // Only the head's ABCD header moves on as it is served; an empty value elsewhere
        // keeps a section reused by another file from inheriting a stale one.
        std::string carried;
        if (i == 0 && currentFile && hasHeader && headerLine.compare(0, 5, "ABCD ") == 0)
            carried = withoutLineEnd(headerLine);
        sections.push_back({sectionName(i),
                            {{"FileName", slot.FileName},
                             {"nLines", decimal(static_cast<uint32_t>(slot.nLines))},
                             {"nWip", decimal(static_cast<uint32_t>(slot.nWip))},
                             {"nDone", decimal(static_cast<uint32_t>(slot.nDone))},
                             {"nCurOffset", decimal(static_cast<uint64_t>(slot.nCurOffset))},
                             {"nSkipped", decimal(static_cast<uint32_t>(slot.nSkipped))},
                             {"ReadToEnd", slot.readToEnd ? "true" : "false"},
                             {"HeaderLine", carried}}});
    }
    const bool saved = SettingsFile.WriteSections(sections);
    SettingsFile.Flush();
    return saved;
}

bool CServerDlg::StartWinsock() { return platform::SocketsStartup(); }

int CServerDlg::ResolveListenAddress() {
    ListenAddress = platform::Ipv4Endpoint{};
    uint32_t address = platform::ParseDottedIPv4(ListenHost.c_str());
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
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    char title[400];
    std::snprintf(title, sizeof title, "Qorv Server Version 2 (%s:%d) %s", ListenHost.c_str(), ListenPort,
                  fileCount != 0 ? "Serving" : "Not Serving");
    SetTitle(title);
}
