// Operator input without a window: lines read from standard input. "add <path> [lines]"
// queues a file as the Add File button does (lines: the Line Cnt, 0 or missing = count).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

// What an "add" line asks for; the window (or the console host) handles it as Add File.
struct ConsoleAddRequest {
    std::string path;
    int32_t lines = 0;
};

// Whoever takes the console's "add" lines: the main window, or the console host when there
// is none.
class ConsoleTarget {
public:
    enum class AddStatus { Handled, NotYet, Gone };
    virtual ~ConsoleTarget() = default;
    // Handles the add and waits for it: Handled; NotYet while it is not open (yet) or busy;
    // Gone once it has ended. Called on the console's thread.
    virtual AddStatus TryConsoleAdd(ConsoleAddRequest& add) = 0;
};

// Parses one console line; false (and a usage text in error) when it is not a command.
bool ParseConsoleLine(const std::string& line, ConsoleAddRequest& add, std::string& error);

// The console thread's way to its target. The target lives on the program's stack and is
// gone once the program ends, while the console may still be blocked in a read of its next
// line: it reaches the target only through this link, which Cut ends (waiting for a call in
// progress) before the target goes.
class ConsoleLink {
public:
    explicit ConsoleLink(ConsoleTarget& target) : target_(&target) {}
    // Has the target handle the add (asking again while it is not open yet or busy); false
    // once it has ended or the link is cut.
    bool Add(ConsoleAddRequest& add);
    void Cut();

private:
    std::mutex lock_;
    ConsoleTarget* target_;
};

// Reads commands from in until it ends or the target has gone, handing each "add" to the
// target and waiting for it to be handled; complaints go to err. Runs on a thread of its
// own, which holds a share of the link; may start before the window opens.
void RunConsole(const std::shared_ptr<ConsoleLink>& link, FILE* in, FILE* err);
