// Qorv_Hub: the work-distribution server. Runs in the working folder, where it keeps its
// settings "./Qorv_Hub.ini", the result logs of files given by relative paths, and "data/".
// Without a window it echoes the title and log lines to standard output; it takes
// "add <path> [lines]" on standard input, and stops on Ctrl-C or SIGTERM as its close box
// would.
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/ui/Backend.h"
#include "platform/ui/HeadlessBackend.h"
#include "server/CServerApp.h"
#include "server/CServerDlg.h"
#include "server/ConsoleCommands.h"
#include "server/HubWindow.h"

int main() {
    std::signal(SIGPIPE, SIG_IGN);  // sends use MSG_NOSIGNAL; this covers anything else
    if (!UseHubWindow()) {  // a window when an X display opens, else headless
        static ui::HeadlessBackend headless;
        headless.SetEchoStream(stdout);
        headless.CatchStopSignals();
        ui::SetBackend(&headless);
    }

    CServerApp app;
    // The reader blocks in its read until the program ends; it is never joined, and reaches
    // the window only through a link that is cut before the window goes.
    std::shared_ptr<ConsoleLink> console;
    app.onDialog = [&console](CServerDlg& dlg) {
        console = std::make_shared<ConsoleLink>(dlg);
        std::thread([link = console] { RunConsole(link, stdin, stderr); }).detach();
    };
    app.onDialogEnd = [&console] {
        if (console) console->Cut();
    };
    app.InitInstance();
    std::fflush(stdout);
    return app.ExitCode();
}
