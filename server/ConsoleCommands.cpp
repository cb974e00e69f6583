// The console reader: one "add" command per line, handed to its target, where it runs
// exactly like a press of Add File.
#include "server/ConsoleCommands.h"

#include <cctype>
#include <chrono>
#include <thread>
#include <cstdlib>


namespace {

constexpr char kUsage[] = "usage: add <path> [lines]";

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool allDigits(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool ParseConsoleLine(const std::string& raw, ConsoleAddRequest& add, std::string& error) {
    const std::string line = trimmed(raw);
    error.clear();
    if (line.compare(0, 3, "add") != 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '\t')) {
        error = kUsage;
        return false;
    }
    std::string rest = trimmed(line.substr(3));
    add = ConsoleAddRequest{};
    // A last word of digits is the line count; the path is everything before it, blanks
    // included.
    size_t space = rest.find_last_of(" \t");
    if (space != std::string::npos && allDigits(rest.substr(space + 1))) {
        add.lines = static_cast<int32_t>(std::atol(rest.c_str() + space + 1));
        rest = trimmed(rest.substr(0, space));
    }
    if (rest.empty()) {
        error = kUsage;
        return false;
    }
    add.path = rest;
    return true;
}

bool ConsoleLink::Add(ConsoleAddRequest& add) {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!target_) return false;
            const ConsoleTarget::AddStatus status = target_->TryConsoleAdd(add);
            if (status == ConsoleTarget::AddStatus::Handled) return true;
            if (status == ConsoleTarget::AddStatus::Gone) return false;
        }
        // Not open yet (a line typed during start-up), or busy: ask again.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ConsoleLink::Cut() {
    std::lock_guard<std::mutex> guard(lock_);
    target_ = nullptr;
}

void RunConsole(const std::shared_ptr<ConsoleLink>& link, FILE* in, FILE* err) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, in)) {
        const std::string line = buf;
        if (trimmed(line).empty()) continue;
        ConsoleAddRequest add;
        std::string error;
        if (!ParseConsoleLine(line, add, error)) {
            std::fprintf(err, "%s\n", error.c_str());
            continue;
        }
        if (!link->Add(add)) return;
    }
}
