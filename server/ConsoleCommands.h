// Operator input without a window: lines read from standard input. "add <path> [lines]"
// queues a file as the Add File button does (lines: the Line Cnt, 0 or missing = count).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

class CServerDlg;

// What an "add" line asks for; the dialog handles it on its own thread.
struct ConsoleAddRequest {
    std::string path;
    int32_t lines = 0;
};

// Parses one console line; false (and a usage text in error) when it is not a command.
bool ParseConsoleLine(const std::string& line, ConsoleAddRequest& add, std::string& error);

// The console thread's way to the main window. The window lives on the application's stack
// and is gone once the program ends, while the console may still be blocked in a read of its
// next line: it reaches the window only through this link, which Cut ends (waiting for a
// call in progress) before the window goes.
class ConsoleLink {
public:
    explicit ConsoleLink(CServerDlg& dlg) : dlg_(&dlg) {}
    // Has the window handle the add (asking again while it is not open yet or busy); false
    // once the window has ended or the link is cut.
    bool Add(ConsoleAddRequest& add);
    void Cut();

private:
    std::mutex lock_;
    CServerDlg* dlg_;
};

// Reads commands from in until it ends or the window has gone, handing each "add" to the
// window and waiting for it to be handled; complaints go to err. Runs on a thread of its
// own, which holds a share of the link; may start before the window opens.
void RunConsole(const std::shared_ptr<ConsoleLink>& link, FILE* in, FILE* err);
