// The application's start: the grid control's registry check (on Linux the layer reports it
// registered), then the modal main window and its orderly shutdown.
#include "server/CServerApp.h"

#include "platform/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Registry.h"
#include "server/CServerDlg.h"

namespace {

constexpr char kControlMissing[] =
    "Error, the OCX control MsFlxgrd.ocx is not installed,\r\nand I can not install it automatically.\r\n"
    "I need regsvr32.exe and MsFlxgrd.ocx to be\r\nin the search path, and they are not.\r\n"
    "These files are located in the zorvek\\Qorv_Hub\r\nfolder of the Qorv source tree.  Get them now";

// Starts the registration without waiting for it; arguments are passed as they are, never
// through a shell.
void startRegistration(const std::string& tool, const std::string& control) {
    platform::StartProgram(tool, {"/s", control});
}

}  // namespace

std::string CServerApp::SearchPath(const std::string& fileName) { return platform::SearchPath(fileName); }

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
    if (onDialogEnd) onDialogEnd();
    exitCode = dlg.ExitCode();
    return false;
}
