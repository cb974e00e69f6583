// The sink base (its message log), PrintError/PrintInfo and the module-wide reporting values.
#include "foundation/OutputSink.h"

#include <cstdlib>

#include "foundation/String.h"
#include "platform/DiskFile.h"

std::atomic<OutputSink*> GlobalOutputSink{nullptr};
std::atomic<bool> ForceNextError{false};
std::atomic<bool> LogNextError{false};

String ErrorContextMsg;
String ErrorContextExpr;
int ErrorContextBit = 0;
int ErrorContextTotal = 0;

namespace {

// The log may have been locked by another program: any opening after the first text may
// follow texts that were lost, so every opening records that possibility.
constexpr const char* kMissedLinesWarning =
    "\nWarning, some lines may have been missed due to a a locked %s file\n";

}  // namespace

OutputSink::OutputSink() : logPath(nullptr), logFile(nullptr) {}

OutputSink::~OutputSink() {
    if (logFile) fclose(logFile);
    free(logPath);
}

int OutputSink::LogToFile(const char* fmt, va_list* args) {
    if (!logFile) {
        if (!logPath) return 0;
        logFile = fopen(logPath, "a");
        if (!logFile) return 0;  // tried again with the next text
        fprintf(logFile, kMissedLinesWarning, logPath);
    }
    va_list ap;
    va_copy(ap, *args);
    const int written = vfprintf(logFile, fmt, ap);
    va_end(ap);
    // Each text reaches the disk before the next, so a crash loses at most the text in hand.
    platform::ForceToDisk(logFile);
    return written < 0 ? 0 : written;
}

int PrintError(const char* fmt, ...) {
    OutputSink* sink = GlobalOutputSink.load(std::memory_order_acquire);
    if (!sink) return 0;
    va_list ap;
    va_start(ap, fmt);
    const int result = sink->VPrintError(fmt, &ap);
    va_end(ap);
    return result;
}

int PrintInfo(const char* fmt, ...) {
    OutputSink* sink = GlobalOutputSink.load(std::memory_order_acquire);
    if (!sink) return 0;
    va_list ap;
    va_start(ap, fmt);
    // Each consumer gets its own copy: a host's sink may read the list without copying it.
    va_list forSink;
    va_copy(forSink, ap);
    const int result = sink->VPrintInfo(fmt, &forSink);
    va_end(forSink);
    va_list forLog;
    va_copy(forLog, ap);
    sink->LogToFile(fmt, &forLog);
    va_end(forLog);
    va_end(ap);
    return result;
}

void SetErrorContext(const char* msg, const char* expr, int bit, int total) {
    ErrorContextMsg = String(msg);
    ErrorContextExpr = String(expr);
    ErrorContextBit = bit;
    ErrorContextTotal = total;
    LogNextError.store(true);
}

void EraseStatusLine(int nChars) {
    if (nChars == 0) return;
    OutputSink* sink = GlobalOutputSink.load(std::memory_order_acquire);
    if (sink) sink->EraseLine(nChars);
}
