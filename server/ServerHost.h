// What the client registry needs from whoever shows the server (through CoreHost: the main
// window, or the console host): a line for the operator's log box, a message box that must
// not hold up serving, and the wall clock, which tests set.
#pragma once
#include <cstdint>

class ServerHost {
public:
    virtual ~ServerHost() = default;
    // Adds a line to the log box and raises the tray alert. Called on the server thread
    // with the server's lock held: it must not wait for the GUI thread.
    virtual void LogEvent(const char* text) = 0;
    // Shows a message box without waiting for the operator (same thread rule as LogEvent).
    virtual void ShowMessage(const char* text, const char* caption) = 0;
    // Seconds since 1970.
    virtual int64_t NowSeconds() = 0;
};
