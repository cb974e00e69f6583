// The server without its window: the settings file "./Qorv_Hub.ini", the input-file queue
// (InputQueue), the client registry (ClientList), the listen address and the server thread
// (ServerThreadProc) with its limits. Whoever shows it (the main window, or the console when
// there is none) owns it and implements CoreHost; the core reaches it only through that.
//
// Threads: the showing thread loads and saves the settings, adds files and starts and stops
// the thread; the server thread serves requests. Two locks guard what both touch: serverLock
// (the registry, the request being served, the Clients grid) and inputs.lock (queue,
// counters, current file, result logs, settings file). When both are needed serverLock is
// taken first.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/RecursiveLock.h"
#include "platform/Socket.h"
#include "server/ClientList.h"
#include "server/CoreHost.h"
#include "server/IniFile.h"
#include "server/InputQueue.h"

class ServerCore {
public:
    explicit ServerCore(CoreHost& host);
    // Stops the server thread if it still runs (see ShutDown).
    ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    CoreHost& Host() { return host_; }

    // --- Settings -------------------------------------------------------------------------
    // The listen address, the window options and the queue. False when the settings name a
    // file section without a file name: its "Critical Error" box has been shown and the
    // program is to end with ExitCode() -1.
    bool LoadSettings();
    // LoadSettings at start-up: once they are loaded, the orderly end saves them too.
    bool OpenSettings();
    // Rewrites the whole file; false when it could not be replaced (it keeps its old contents).
    bool SaveSettings();
    // The title for the queue's state ("... Serving" / "... Not Serving"), to the host.
    void UpdateTitle();

    // --- Serving --------------------------------------------------------------------------
    bool StartWinsock();
    // ListenAddress from ListenHost and ListenPort; -1 (after its box) when the host name
    // does not resolve.
    int ResolveListenAddress();
    void StartServing();
    // Asks the server thread to stop: its loop wakes and ends its connections.
    void RequestStop();
    // The close box's wait: a stop, then at most about 1.1 s for the thread to end.
    void StopAndWait();
    // The orderly end, whichever way the program ends: the thread stopped and joined, the
    // settings saved (only when they were loaded) and the files closed. Safe to call again.
    void ShutDown();

    // --- Add File -------------------------------------------------------------------------
    // Queues path with lineCnt items (0: counted), showing the host a box for each refusal.
    // True when the file was queued (the Add File controls are then emptied).
    bool AddFile(const std::string& path, int32_t lineCnt);

    // The registry's part of registration: runs on the showing thread (CoreHost::RegisterClient).
    void AddClient(const std::string& name) { clients.AddClient(name.c_str()); }

    // A log line for the operator, raising the alert; printf-style, cut to 255 characters.
    void PostServerLog(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // The port the server thread is listening on, 0 while it is not listening.
    uint16_t BoundPort() const { return boundPort.load(); }
    // The exit code the program should end with (-1 after a fatal settings error).
    int ExitCode() const { return exitCode_; }
    bool SettingsLoaded() const { return settingsLoaded_; }

    // --- State the server thread shares -----------------------------------------------------
    IniFile SettingsFile;
    InputQueue inputs;
    // The server's lock: the client registry, the request being served and the Clients grid,
    // whose sort takes it too.
    platform::RecursiveLock serverLock;
    ClientList clients;

    // The window's options, kept in the settings ([WIP] TrayIcon and Minimized).
    std::atomic<bool> trayIconOn{false};
    std::atomic<bool> startMinimized{false};

    // Listening.
    std::string ListenHost;
    uint16_t ListenPort = 0;
    platform::Ipv4Endpoint ListenAddress;

    // The server thread.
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
    // from another thread.
    std::mutex socketLock;
    platform::Socket listenSocket;

private:
    // The steps of LoadSettings: the listen address (defaults written back), the window
    // options, and one queued file's section (false: the fatal "Critical Error" box).
    void LoadListenAddress();
    void LoadWindowOptions();
    bool LoadQueueSlot(unsigned section);

    CoreHost& host_;
    int exitCode_ = 0;
    bool shutDown_ = false;
    bool settingsLoaded_ = false;  // only then may a save at the end rewrite the queue
};
