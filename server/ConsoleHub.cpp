// The console host: the main window's start-up and end without a window, and its echo of
// titles, log lines and message boxes. A self-pipe wakes the waiting thread, also from a
// stop signal.
#include "server/ConsoleHub.h"

#include <mutex>

#include "foundation/Zlib.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "server/TimeText.h"

namespace {

constexpr char kTitle[] = "Qorv Server Version 2";
constexpr char kNotServingTitle[] = "Qorv Server Version 2 - Not serving";

}  // namespace

ConsoleHub::ConsoleHub(FILE* echo, FILE* boxes) : echo_(echo), boxes_(boxes) {}

ConsoleHub::~ConsoleHub() {
    platform::ReleaseStopSignals(wake_);
    finish();
}

int ConsoleHub::Run() {
    const bool serving = start();
    {
        std::lock_guard<std::mutex> guard(phaseLock_);
        phase_ = serving ? Phase::Serving : Phase::Ended;
    }
    if (serving) {
        showPostedLogs();
        if (canServe_ && core.startMinimized && core.trayIconOn) {
            // The window started minimised to the tray: it hid itself and recorded it.
            {
                std::lock_guard<std::mutex> guard(printLock_);
                printTitle(title_);
            }
            core.SaveSettings();
        }
        waitForStop();
        // The close box's part: the thread is asked to stop and given about a second.
        core.StopAndWait();
        platform::SocketsCleanup();
    }
    finish();
    return exitCode_ != 0 ? exitCode_ : core.ExitCode();
}

bool ConsoleHub::start() {
    echoTitle(kTitle);  // the window as it was made
    if (!LoadZlib()) {
        ShowBox("Error loading zLib.dll, so I will be exiting NOW!", "");
        exitCode_ = 1;
        return false;
    }
    // The window echoed its title once more for each of its two icons.
    ShowTitle(kNotServingTitle);
    echoTitle(kNotServingTitle);
    echoTitle(kNotServingTitle);
    if (!core.OpenSettings()) return false;
    // The window's tray option is saved once at start, as the window's tray command does.
    if (core.trayIconOn) core.SaveSettings();

    bool canServe = true;
    if (!core.StartWinsock()) {
        ShowBox("can't call http_init() this machine!!!", "");
        canServe = false;
    } else if (core.ResolveListenAddress() != 0) {
        ShowBox("can't call http_open() this machine!!!", "");
        canServe = false;
    }
    sink_.Install(this);
    if (canServe) core.StartServing();
    canServe_ = canServe;
    return true;
}

void ConsoleHub::finish() {
    {
        std::lock_guard<std::mutex> guard(phaseLock_);
        phase_ = Phase::Ended;
    }
    core.ShutDown();
    // Last: the thread that could still print through the sink has ended.
    sink_.Remove();
}

void ConsoleHub::Stop() {
    stop_.store(true);
    wake_.Wake();
}

void ConsoleHub::CatchStopSignals() { platform::CatchStopSignals(stop_, wake_); }

void ConsoleHub::waitForStop() {
    // Without a pipe (out of descriptors) the flag is looked at now and then instead.
    while (!stop_.load()) wake_.Wait(1000, 50);
}

void ConsoleHub::echoTitle(const std::string& title) {
    std::lock_guard<std::mutex> guard(printLock_);
    printTitle(title);
}

void ConsoleHub::printTitle(const std::string& title) {
    if (!echo_) return;
    std::fprintf(echo_, "[title] %s\n", title.c_str());
    std::fflush(echo_);
}

void ConsoleHub::ShowTitle(const std::string& title) {
    // Printed under the lock, so that the last title printed is the one kept.
    std::lock_guard<std::mutex> guard(printLock_);
    if (title == title_) return;
    title_ = title;
    printTitle(title);
}

void ConsoleHub::AddLogLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(printLock_);
    if (!echo_) return;
    std::fprintf(echo_, "%s\n", line.c_str());
    std::fflush(echo_);
}

void ConsoleHub::LogEvent(const char* text) {
    {
        std::lock_guard<std::mutex> guard(printLock_);
        if (holdLogs_) {
            heldLogs_.emplace_back(text ? text : "");
            return;
        }
    }
    AddLogLine(LogBoxLine(NowSeconds(), text ? text : ""));
}

void ConsoleHub::showPostedLogs() {
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> guard(printLock_);
        held.swap(heldLogs_);
        holdLogs_ = false;
    }
    for (const std::string& text : held) AddLogLine(LogBoxLine(NowSeconds(), text.c_str()));
}

void ConsoleHub::ShowMessage(const char* text, const char* caption) {
    ShowBox(text ? text : "", caption ? caption : "");
}

void ConsoleHub::ShowBox(const std::string& text, const std::string& caption) {
    std::lock_guard<std::mutex> guard(printLock_);
    if (!boxes_) return;
    if (caption.empty()) {
        std::fprintf(boxes_, "%s\n", text.c_str());
    } else {
        std::fprintf(boxes_, "%s: %s\n", caption.c_str(), text.c_str());
    }
    std::fflush(boxes_);
}

int64_t ConsoleHub::NowSeconds() { return wallClock ? wallClock() : platform::WallSeconds(); }

void ConsoleHub::RegisterClient(const std::string& name, uint32_t) {
    // No other thread shows the registry: the server thread registers the client itself.
    core.AddClient(name);
}

bool ConsoleHub::PostText(uint32_t, uintptr_t, char* text) {
    delete[] text;
    return true;
}

ConsoleTarget::AddStatus ConsoleHub::TryConsoleAdd(ConsoleAddRequest& add) {
    std::lock_guard<std::mutex> guard(phaseLock_);
    if (phase_ == Phase::Starting) return AddStatus::NotYet;
    if (phase_ == Phase::Ended) return AddStatus::Gone;
    core.AddFile(add.path, add.lines);
    return AddStatus::Handled;
}
