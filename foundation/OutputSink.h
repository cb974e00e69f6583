// The text sink every module prints through, and the printf-style entry points to it.
// The class layout is shared with a host program across the library boundary: keep it as is.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdio>

class String;

// Abstract sink. A host hands the library an object of its own class with this exact layout:
// the virtual operations in this order, then logPath and logFile as the first data members.
class OutputSink {
public:
    OutputSink();
    // Closes logFile when open and frees logPath (allocated with malloc, e.g. strdup).
    virtual ~OutputSink();
    // Removes from the display the status line last written, nChars characters long.
    virtual void EraseLine(int nChars) = 0;
    // Unused by this system; kept for the layout.
    virtual int Aux(int) = 0;
    // printf-style texts; args points to the caller's list, which the callee must not consume
    // (take a va_copy).
    virtual int VPrintError(const char* fmt, va_list* args) = 0;
    virtual int VPrintInfo(const char* fmt, va_list* args) = 0;

    // Appends a text to the message log at logPath, opening it on first use (and again after a
    // failed opening). Returns the characters of the text written, 0 when nothing is logged.
    int LogToFile(const char* fmt, va_list* args);

    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    char* logPath;  // owned, malloc'ed; null means no message log
    FILE* logFile;  // owned; null until LogToFile opens it
};

// The sink of PrintError and PrintInfo; null drops every text (as at start-up, before any sink).
extern std::atomic<OutputSink*> GlobalOutputSink;
// Set just before PrintError so that the text passes the throttle; the next passing error clears it.
extern std::atomic<bool> ForceNextError;
// When set, the next error text that passes also appends a report to "qorv_err.log".
extern std::atomic<bool> LogNextError;

// Lines of that report, set by SetErrorContext.
extern String ErrorContextMsg;
extern String ErrorContextExpr;
extern int ErrorContextBit;
extern int ErrorContextTotal;

// Both return the sink's result, 0 without a sink. PrintInfo also writes the text to the sink's
// message log, even when the sink drops it; PrintError never logs.
int PrintError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int PrintInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Arms the error report (LogNextError) and stores its four context values.
void SetErrorContext(const char* msg, const char* expr, int bit, int total);

// Asks the sink to erase the previous status line of nChars characters; nothing for 0.
void EraseStatusLine(int nChars);
