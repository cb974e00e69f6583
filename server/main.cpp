// Qorv_Hub: the work-distribution server. Runs in the working folder, where it keeps its
// settings "./Qorv_Hub.ini", the result logs of files given by relative paths, and "data/".
// Without a window it echoes the title and log lines to standard output, takes "add <path>
// [lines]" on standard input, and stops on Ctrl-C or SIGTERM as its close box would.
#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/ui/Backend.h"
#include "platform/ui/HeadlessBackend.h"
#include "server/CServerApp.h"
#include "server/CServerDlg.h"
#include "server/ConsoleCommands.h"

namespace {

// The console reader needs the dialog; the application makes it, so the reader waits for the
// first dialog to open and follows whichever is open.
class ConsoleBackend : public ui::HeadlessBackend {
public:
    void DialogOpened(ui::Dialog& dialog) override {
        ui::HeadlessBackend::DialogOpened(dialog);
        auto* main = dynamic_cast<CServerDlg*>(&dialog);
        if (main && !started_) {
            started_ = true;
            std::thread([main] { RunConsole(*main, stdin, stderr); }).detach();
        }
    }

private:
    bool started_ = false;
};

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);  // sends use MSG_NOSIGNAL; this covers anything else
    static ConsoleBackend backend;
    backend.SetEchoStream(stdout);
    backend.CatchStopSignals();
    ui::SetBackend(&backend);

    CServerApp app;
    app.InitInstance();
    std::fflush(stdout);
    return app.ExitCode();
}
