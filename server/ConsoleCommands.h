// Operator input without a window: lines read from standard input. "add <path> [lines]"
// queues a file as the Add File button does (lines: the Line Cnt, 0 or missing = count).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class CServerDlg;

// What an "add" line asks for; the dialog handles it on its own thread.
struct ConsoleAddRequest {
    std::string path;
    int32_t lines = 0;
};

// Parses one console line; false (and a usage text in error) when it is not a command.
bool ParseConsoleLine(const std::string& line, ConsoleAddRequest& add, std::string& error);

// Reads commands from in until it ends or the dialog has ended, handing each "add" to the
// dialog and waiting for it to be handled; complaints go to err. Runs on a thread of its
// own; may start before the dialog opens.
void RunConsole(CServerDlg& dlg, FILE* in, FILE* err);
