// The application's start: the grid control's registry check (on Linux the layer reports it
// registered), then the modal main window and its orderly shutdown.
#include "server/CServerApp.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/ui/MessageBox.h"
#include "platform/ui/Registry.h"
#include "server/CServerDlg.h"

extern char** environ;

namespace {

constexpr char kControlMissing[] =
    "Error, the OCX control MsFlxgrd.ocx is not installed,\r\nand I can not install it automatically.\r\n"
    "I need regsvr32.exe and MsFlxgrd.ocx to be\r\nin the search path, and they are not.\r\n"
    "These files are located in the zorvek\\Qorv_Hub\r\nfolder of the Qorv source tree.  Get them now";

// Starts the registration without waiting for it; arguments are passed as they are, never
// through a shell.
void startRegistration(const std::string& tool, const std::string& control) {
    std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>("/s"),
                               const_cast<char*>(control.c_str()), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ);
}

}  // namespace

std::string CServerApp::SearchPath(const std::string& fileName) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry of PATH names the working folder.
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        std::string candidate = dir + "/" + fileName;
        if (candidate.size() < 512 && access(candidate.c_str(), F_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

bool CServerApp::InitInstance() {
    if (!ui::ClassesRootKeyExists(ui::kGridTypeLibraryKey)) {
        const std::string tool = SearchPath("regsvr32.exe");
        const std::string control = SearchPath("msflxgrd.ocx");
        if (tool.empty() || control.empty()) {
            ui::MessageBox(nullptr, kControlMissing, "Error, control not installed");
            exitCode = 1;
            return false;
        }
        startRegistration(tool, control);
    }
    CServerDlg dlg;
    if (onDialog) onDialog(dlg);
    dlg.RunModal();
    dlg.ShutDown();
    exitCode = dlg.ExitCode();
    return false;
}
