// WindowOutput: formats texts onto the heap and posts them to the server's dialog, with the
// one-second throttle and the optional error report in "qorv_err.log".
#include "foundation/WindowOutput.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "foundation/String.h"
#include "platform/Clock.h"

std::atomic<bool> ShowAllMessages{false};
std::atomic<uint32_t> LastPostTick{0};

namespace {

constexpr uint32_t kThrottleMs = 1000;
constexpr size_t kFirstBufferSize = 2048;

// The tick counter is 32 bits wide; differences are taken modulo 2^32 so its wrap does no harm.
uint32_t TickCount32() { return static_cast<uint32_t>(platform::NowMs()); }

uint32_t ElapsedSinceLastPost(uint32_t now) {
    return now - LastPostTick.load(std::memory_order_relaxed);
}

// Formats into a new[] buffer of 2048 bytes, doubled until the text and its NUL fit.
// Returns null (text dropped) when the format fails or no memory is left.
char* FormatOnHeap(const char* fmt, va_list* args, int* length) {
    size_t size = kFirstBufferSize;
    for (;;) {
        char* buffer = new (std::nothrow) char[size];
        if (!buffer) return nullptr;
        va_list ap;
        va_copy(ap, *args);
        const int n = vsnprintf(buffer, size, fmt, ap);
        va_end(ap);
        if (n < 0) {
            delete[] buffer;
            return nullptr;
        }
        if (static_cast<size_t>(n) < size) {
            *length = n;
            return buffer;
        }
        delete[] buffer;
        // vsnprintf told us the length, so the next round fits.
        while (size <= static_cast<size_t>(n)) size *= 2;
    }
}

void WriteReportHeader(FILE* log) {
    for (int i = 0; i < 71; ++i) fputc('-', log);
    fputc('\n', log);
    const time_t now = static_cast<time_t>(platform::WallSeconds());
    tm local{};
    char when[64] = "?\n";  // asctime_r needs 26 bytes; it fails only for absurd years
    if (localtime_r(&now, &local)) asctime_r(&local, when);
    fprintf(log, "Error occuring in Qorv at %s", when);
}

void AppendErrorReport(const char* text, int length) {
    FILE* log = fopen("qorv_err.log", "a");
    if (!log) return;  // the report is lost; the text is still posted
    WriteReportHeader(log);
    fprintf(log, "Expr = %s\n", ErrorContextExpr.data);
    fprintf(log, "Failed at bit %d of %d\n", ErrorContextBit, ErrorContextTotal);
    fprintf(log, "Msg = %s\n", ErrorContextMsg.data);
    fwrite(text, 1, static_cast<size_t>(length), log);
    fputc('\n', log);
    fclose(log);
}

// Hands the text to the window; the window owns it once the post succeeds.
void Post(PostTarget* target, uintptr_t kind, char* text) {
    if (!target || !target->PostText(WM_OUTPUT_TEXT, kind, text)) delete[] text;
}

bool MayBeThrottled(const char* text) {
    return strstr(text, "composite") != nullptr || strstr(text, "factor") != nullptr;
}

}  // namespace

WindowOutput::WindowOutput(PostTarget* target) : hwnd(target) {}

void WindowOutput::EraseLine(int) {}

int WindowOutput::Aux(int) { return 0; }

int WindowOutput::VPrintError(const char* fmt, va_list* args) {
    const uint32_t now = TickCount32();
    // The time test comes first, so a dropped error costs no formatting.
    if (ElapsedSinceLastPost(now) < kThrottleMs && !ForceNextError.load(std::memory_order_relaxed))
        return 0;
    ForceNextError.store(false, std::memory_order_relaxed);
    LastPostTick.store(now, std::memory_order_relaxed);

    int length = 0;
    char* text = FormatOnHeap(fmt, args, &length);
    if (!text) return 0;
    if (LogNextError.exchange(false)) AppendErrorReport(text, length);
    Post(hwnd, OutputTextError, text);
    return length;
}

int WindowOutput::VPrintInfo(const char* fmt, va_list* args) {
    const uint32_t now = TickCount32();
    const uint32_t elapsed = ElapsedSinceLastPost(now);

    int length = 0;
    char* text = FormatOnHeap(fmt, args, &length);
    if (!text) return 0;
    const bool pass = elapsed >= kThrottleMs || ShowAllMessages.load(std::memory_order_relaxed) ||
                      !MayBeThrottled(text);
    if (!pass) {
        delete[] text;
        return length;
    }
    LastPostTick.store(now, std::memory_order_relaxed);
    Post(hwnd, OutputTextInfo, text);
    return length;
}
