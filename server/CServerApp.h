// The application: checks that the grid control is registered (starting its registration
// when the tools are on the search path), then runs the main window until it ends.
#pragma once
#include <functional>
#include <string>

class CServerDlg;

class CServerApp {
public:
    // Always false: the program ends when the main window has ended.
    bool InitInstance();
    // The code the program ends with: 0, -1 after a fatal settings error, 1 when it could not
    // run at all.
    int ExitCode() const { return exitCode; }

    // Called with the main window once it is made, before it runs (main starts the console
    // reader here), and once it has ended and shut down, before it goes (main cuts the
    // console's link to it here).
    std::function<void(CServerDlg&)> onDialog;
    std::function<void()> onDialogEnd;

    // Where a program or file is found on the search path (PATH), or empty.
    static std::string SearchPath(const std::string& fileName);

private:
    int exitCode = 0;
};
