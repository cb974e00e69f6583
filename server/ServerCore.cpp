// The server's core: the settings file "./Qorv_Hub.ini" (listen address, window options and
// the input-file queue, read once at start and rewritten after every request and every
// change), the listen address the server thread binds to, Add File, and the server thread's
// start and stop.
#include "server/ServerCore.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Socket.h"
#include "server/ServerThread.h"

namespace {

constexpr char kNetworking[] = "Networking";
constexpr char kWip[] = "WIP";
// A missing HostIP or HostPort reads as these, which are replaced by the defaults at once.
constexpr char kHostSentinel[] = "bogus";
constexpr char kDefaultHost[] = "255.255.255.0";
constexpr int kPortSentinel = 888888888;
constexpr unsigned kDefaultPort = 23147;
constexpr char kCantFind[] = "Error, cant find listed file";
// Every log text of the server travels in a text of this size.
constexpr size_t kLogTextSize = 256;
constexpr uint32_t kCloseFirstWaitMs = 200;
constexpr uint32_t kCloseWaitStepMs = 100;
constexpr int kCloseWaitSteps = 9;

}  // namespace

ServerCore::ServerCore(CoreHost& host)
    : SettingsFile("./Qorv_Hub.ini"), inputs(host), clients(&host), host_(host) {}

ServerCore::~ServerCore() {
    RequestStop();
    if (threadHandle.joinable()) threadHandle.join();
}

bool ServerCore::LoadSettings() {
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
    inputs.RecoverHandOuts("data");
    if (nFiles != 0) {
        if (inputs.fileCount > 3) host_.EnableAddFile(false);
        inputs.OpenQueueHead();
        UpdateTitle();
    }
    inputs.OpenResultLogs();
    return true;
}

bool ServerCore::OpenSettings() {
    settingsLoaded_ = LoadSettings();
    return settingsLoaded_;
}

void ServerCore::LoadListenAddress() {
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

void ServerCore::LoadWindowOptions() {
    bool tray = true, minimized = false;
    SettingsFile.ReadBool(kWip, "TrayIcon", &tray, true);
    SettingsFile.ReadBool(kWip, "Minimized", &minimized, false);
    trayIconOn = tray;
    startMinimized = minimized;
}

bool ServerCore::LoadQueueSlot(unsigned a) {
    if (inputs.LoadSlot(SettingsFile, a) != InputQueue::SlotLoad::NoFileName) return true;
    char text[300];
    std::snprintf(text, sizeof text, "Error, section File%u does not exist, or does not have a file name listed", a);
    host_.ShowBox(text, "Critical Error");
    exitCode_ = -1;
    return false;
}

bool ServerCore::SaveSettings() {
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

bool ServerCore::StartWinsock() { return platform::SocketsStartup(); }

int ServerCore::ResolveListenAddress() {
    ListenAddress = platform::Ipv4Endpoint{};
    uint32_t address = platform::ParseDottedIPv4(ListenHost.c_str());
    if (address == 0 && !platform::ResolveIpv4(ListenHost.c_str(), address)) {
        char text[400];
        std::snprintf(text, sizeof text, "'%s' not fnd, err(%d)", ListenHost.c_str(), platform::LastSocketError());
        host_.ShowBox(text, "");
        return -1;
    }
    ListenAddress.address = address;
    ListenAddress.port = ListenPort;
    return 0;
}

void ServerCore::UpdateTitle() {
    std::lock_guard<std::recursive_mutex> guard(inputs.lock);
    char title[400];
    std::snprintf(title, sizeof title, "Qorv Server Version 2 (%s:%d) %s", ListenHost.c_str(), ListenPort,
                  inputs.fileCount != 0 ? "Serving" : "Not Serving");
    host_.ShowTitle(title);
}

void ServerCore::StartServing() { threadHandle = std::thread(ServerThreadProc, this); }

void ServerCore::RequestStop() {
    stopRequested = true;
    std::lock_guard<std::mutex> guard(socketLock);
    // The loop wakes, ends its connections and returns; a request already executing
    // finishes first.
    listenSocket.ShutdownBoth();
}

void ServerCore::StopAndWait() {
    threadEnded = false;
    RequestStop();
    if (threadHandle.joinable()) {
        platform::SleepMs(kCloseFirstWaitMs);
        for (int i = 0; i < kCloseWaitSteps && !threadEnded; ++i) platform::SleepMs(kCloseWaitStepMs);
    }
}

void ServerCore::ShutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    RequestStop();
    if (threadHandle.joinable()) threadHandle.join();
    std::lock_guard<std::recursive_mutex> guard(inputs.lock);
    if (settingsLoaded_) SaveSettings();
    inputs.Close();
}

bool ServerCore::AddFile(const std::string& path, int32_t lineCnt) {
    {
        std::lock_guard<std::recursive_mutex> guard(inputs.lock);
        if (inputs.fileCount >= InputQueue::kMaxFiles) {
            host_.EnableAddFile(false);
            return false;
        }
    }

    bool added = false;
    std::string refusal;
    if (path.empty() || !platform::PathExists(path)) {
        host_.ShowBox(kCantFind, "");
    } else if (!platform::IsRegularFile(path) || InputQueue::Refuses(path, refusal)) {
        host_.ShowBox(refusal.empty() ? InputQueue::kCantOpen : refusal, "");
    } else if (FILE* probe = std::fopen(path.c_str(), "r"); !probe) {
        host_.ShowBox(InputQueue::kCantOpen, "");
    } else {
        std::fclose(probe);
        // Counted before the lock is taken: a long file must not hold up serving.
        const int32_t lines = lineCnt != 0 ? lineCnt : InputQueue::CountItems(path);
        // A box waits for the operator, so it is shown only once the queue is free again.
        const char* box = inputs.Add(path, lines);
        if (box) {
            host_.ShowBox(box, "");
            if (box == InputQueue::kNoData) return false;
        } else {
            added = true;
        }
    }
    std::lock_guard<std::recursive_mutex> guard(inputs.lock);
    if (inputs.fileCount > 3) host_.EnableAddFile(false);
    SaveSettings();
    UpdateTitle();
    return added;
}

void ServerCore::PostServerLog(const char* fmt, ...) {
    char text[kLogTextSize];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    host_.LogEvent(text);
}
