// Formatting and showing status lines.
#include "prplib/StatusLine.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/OutputSink.h"
#include "prplib/LibraryState.h"

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // A first pass only measures; it uses up its va_list, so each pass gets its own copy. A
    // negative length (a formatting error) gives an empty string.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        va_list write;
        va_copy(write, args);
        // The extra byte is the terminating NUL, which lands on the string's own terminator.
        std::vsnprintf(text.data(), text.size() + 1, format, write);
        va_end(write);
    }
    va_end(args);
    return text;
}

void ShowStatusLine(const std::string& text) {
    if (LastStatusLength > text.size()) EraseStatusLine(static_cast<int>(LastStatusLength));
    // Stored only after the comparison, which needs the previous line's length.
    LastStatusLength = static_cast<unsigned>(text.size());
    PrintError("%s", text.c_str());
}
