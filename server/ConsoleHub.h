// Qorv_Hub without a window: the server's core shown on the console. It starts as the main
// window does (zlib, settings, tray option, sockets, listen address, output sink, server
// thread) and prints what a window would show: each window title as "[title] ..." and each
// log line to the echo stream, message boxes ("caption: text", or the text alone) to the box
// stream. It takes the console's "add" lines as Add File, and stops on SIGINT or SIGTERM with
// the close box's orderly end.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/PostTarget.h"
#include "platform/WakePipe.h"
#include "server/ConsoleCommands.h"
#include "server/CoreHost.h"
#include "server/ServerCore.h"
#include "server/ServerSink.h"


class ConsoleHub : public CoreHost, public PostTarget, public ConsoleTarget {
public:
    ConsoleHub(FILE* echo, FILE* boxes);
    ~ConsoleHub() override;
    ConsoleHub(const ConsoleHub&) = delete;
    ConsoleHub& operator=(const ConsoleHub&) = delete;

    // Starts, serves until Stop (or a stop signal once CatchStopSignals ran), then ends in
    // order: thread stopped, sockets cleaned up, settings saved, files closed, sink deleted.
    // Returns the program's exit code: 0; -1 after a fatal settings error; 1 without zlib.
    int Run();
    // Ends Run; any thread.
    void Stop();
    // SIGINT and SIGTERM call Stop. One hub of the process catches them at a time.
    void CatchStopSignals();

    // Tests set the wall clock.
    std::function<int64_t()> wallClock;

    ServerCore core{*this};

    // QueueHost
    void ShowFilesRow(int, const InputFileInfo&) override {}
    void ClearFilesRow(int) override {}
    void SetFilesRowName(int, const std::string&) override {}
    void AddLogLine(const std::string& line) override;
    void EnableAddFile(bool) override {}
    void QueueChanged() override { core.UpdateTitle(); }
    void LogQueueEvent(const std::string& text) override { LogEvent(text.c_str()); }
    // ServerHost
    void LogEvent(const char* text) override;
    void ShowMessage(const char* text, const char* caption) override;
    int64_t NowSeconds() override;
    // CoreHost
    void RegisterClient(const std::string& name, uint32_t timeoutMs) override;
    void ShowNewClient(int, const std::string&) override {}
    void ShowClientRow() override {}
    void ShowTitle(const std::string& title) override;
    void ShowBox(const std::string& text, const std::string& caption) override;
    // PostTarget: the client core's texts are not shown, as in the window.
    bool PostText(uint32_t message, uintptr_t wParam, char* text) override;
    // ConsoleTarget: the add runs on the console's thread once the hub has started.
    AddStatus TryConsoleAdd(ConsoleAddRequest& add) override;

private:
    enum class Phase { Starting, Serving, Ended };
    // The window's start-up; false when the program is to end at once.
    bool start();
    void finish();
    void echoTitle(const std::string& title);
    void printTitle(const std::string& title);  // printLock_ held
    // The log lines of the start-up, shown once it is over (the window posted them to its
    // loop, so a start that ends the program shows none).
    void showPostedLogs();
    void waitForStop();

    FILE* echo_;
    FILE* boxes_;
    std::mutex printLock_;
    std::string title_;
    bool holdLogs_ = true;
    std::vector<std::string> heldLogs_;
    // Held while an add runs, so that the end waits for it.
    std::mutex phaseLock_;
    Phase phase_ = Phase::Starting;
    int exitCode_ = 0;
    bool canServe_ = false;
    // Declared first, so that the pipe, which stops the signals reaching it, goes first.
    std::atomic<bool> stop_{false};
    platform::WakePipe wake_;
    ServerSink sink_;
};
