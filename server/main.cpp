// Qorv_Hub: the work-distribution server. Runs in the working folder, where it keeps its
// settings "./Qorv_Hub.ini", the result logs of files given by relative paths, and "data/".
// With an X display it shows its main window; without one it runs the server's core on the
// console (ConsoleHub), which echoes the title and log lines to standard output. Either way
// it takes "add <path> [lines]" on standard input, and stops on Ctrl-C or SIGTERM as the
// window's close box would.
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "server/CServerApp.h"
#include "server/CServerDlg.h"
#include "server/ConsoleCommands.h"
#include "server/ConsoleHub.h"
#include "server/HubWindow.h"

namespace {

// The reader blocks in its read until the program ends; it is never joined, and reaches its
// target only through a link that is cut before the target goes.
std::shared_ptr<ConsoleLink> startConsole(ConsoleTarget& target) {
    auto link = std::make_shared<ConsoleLink>(target);
    std::thread([link] { RunConsole(link, stdin, stderr); }).detach();
    return link;
}

int runHeadless() {
    ConsoleHub hub(stdout, stderr);
    hub.CatchStopSignals();
    std::shared_ptr<ConsoleLink> console = startConsole(hub);
    const int code = hub.Run();
    console->Cut();
    return code;
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);  // sends use MSG_NOSIGNAL; this covers anything else
    if (!UseHubWindow()) {  // a window when an X display opens, else headless
        const int code = runHeadless();
        std::fflush(stdout);
        return code;
    }

    CServerApp app;
    std::shared_ptr<ConsoleLink> console;
    app.onDialog = [&console](CServerDlg& dlg) { console = startConsole(dlg); };
    app.onDialogEnd = [&console] {
        if (console) console->Cut();
    };
    app.InitInstance();
    std::fflush(stdout);
    return app.ExitCode();
}
