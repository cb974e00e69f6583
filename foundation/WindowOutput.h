// The server program's sink: each text goes to the dialog as a heap text in a WM_OUTPUT_TEXT
// message, with a one-second throttle that keeps a flood of texts from swamping the window.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/OutputSink.h"
#include "foundation/PostTarget.h"

constexpr uint32_t WM_OUTPUT_TEXT = 2024;
// wParam of WM_OUTPUT_TEXT.
constexpr uintptr_t OutputTextError = 1;
constexpr uintptr_t OutputTextInfo = 2;

// When set, every information text is posted, whatever the throttle says.
extern std::atomic<bool> ShowAllMessages;
// Low 32 bits of the monotonic millisecond clock when a text last went through; one value for
// error and information texts alike.
extern std::atomic<uint32_t> LastPostTick;

class WindowOutput : public OutputSink {
public:
    explicit WindowOutput(PostTarget* hwnd);

    void EraseLine(int nChars) override;  // nothing: the window has no status line
    int Aux(int) override;                // 0

    // Dropped (result 0, nothing formatted) within a second of the last posted text unless
    // ForceNextError is set; otherwise clears ForceNextError, writes the error report when
    // LogNextError is set, posts with wParam 1 and returns the text's length.
    int VPrintError(const char* fmt, va_list* args) override;
    // Always formatted; within a second of the last posted text a text containing "composite"
    // or "factor" is dropped unless ShowAllMessages. Posts with wParam 2; returns the length.
    int VPrintInfo(const char* fmt, va_list* args) override;

    PostTarget* hwnd;
};
