// Sieve-reader warnings behind ShowSieveWarnings.
#include "inputfiles/SieveWarning.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/OutputSink.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/InputFile.h"

void PrintSieveWarning(const char* fmt, ...) {
    if (!ShowSieveWarnings) return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    // Longer texts are cut to 511 characters.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    ForceNextError = true;
    // The finished text goes through "%s", so a percent sign in it is not taken as a format again.
    PrintError("%s", text);
}

// Only a ReaderError becomes false; any other exception passes on to the caller.
bool ReloadHeader(const std::function<void()>& load) {
    try {
        load();
        return true;
    } catch (const ReaderError& e) {
        PrintSieveWarning("Warning, [%s] parsing line will try to continue\n", e.what());
        return false;
    }
}
