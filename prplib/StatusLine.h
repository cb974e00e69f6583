// Status lines of the running test: the host's sink shows them on one line, so a shorter line
// needs the previous one erased first.
#pragma once
#include <string>

// printf into a std::string of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Erases the previous line (EraseLine with its length) when it was longer, then prints the
// text through PrintError; status lines end in "\r".
void ShowStatusLine(const std::string& text);
