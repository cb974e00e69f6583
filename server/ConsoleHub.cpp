// The console host: the main window's start-up and end without a window, and its echo of
// titles, log lines and message boxes. A self-pipe wakes the waiting thread, also from a
// signal handler.
#include "server/ConsoleHub.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

#include "foundation/Zlib.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "server/TimeText.h"

namespace {

constexpr char kTitle[] = "Qorv Server Version 2";
constexpr char kNotServingTitle[] = "Qorv Server Version 2 - Not serving";

// The signal handler may only touch this atomic and what Stop touches.
std::atomic<ConsoleHub*> signalledHub{nullptr};

void onStopSignal(int) {
    if (ConsoleHub* hub = signalledHub.load()) hub->Stop();
}

}  // namespace

ConsoleHub::ConsoleHub(FILE* echo, FILE* boxes) : echo_(echo), boxes_(boxes) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

ConsoleHub::~ConsoleHub() {
    ConsoleHub* mine = this;
    signalledHub.compare_exchange_strong(mine, nullptr);
    finish();
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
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
    if (wakeWrite_ >= 0) {
        char b = 's';
        ssize_t ignored = write(wakeWrite_, &b, 1);  // a full pipe already means "awake"
        (void)ignored;
    }
}

void ConsoleHub::CatchStopSignals() {
    signalledHub.store(this);
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void ConsoleHub::waitForStop() {
    while (!stop_.load()) {
        if (wakeRead_ < 0) {
            platform::SleepMs(50);  // no pipe (out of descriptors): look now and then
            continue;
        }
        pollfd p{wakeRead_, POLLIN, 0};
        poll(&p, 1, 1000);
        char drain[64];
        while (read(wakeRead_, drain, sizeof drain) > 0) {
        }
    }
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
