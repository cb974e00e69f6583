// The host sink of the library benchmarks: shows nothing, keeps the last information text
// (the FFT description of the test).
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/OutputSink.h"

namespace bench {

class QuietSink final : public OutputSink {
public:
    void EraseLine(int) override {}
    int Aux(int) override { return 0; }
    int VPrintError(const char*, va_list*) override { return 0; }
    int VPrintInfo(const char* fmt, va_list* args) override {
        std::vsnprintf(lastInfo, sizeof lastInfo, fmt, *args);
        lastInfo[std::strcspn(lastInfo, "\n")] = '\0';
        return 0;
    }
    char lastInfo[160] = "";
};

}  // namespace bench
