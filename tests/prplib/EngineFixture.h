// A clean library for one engine test: fresh process state, a working folder of its own, the
// fake kit and processor, a clock the test sets, and a recording sink as the library's sink.
#pragma once
#include <gmp.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/Integer.h"
#include "foundation/OutputSink.h"
#include "prplib/Kit.h"
#include "prplib/LibraryState.h"
#include "support/CapturingSink.h"
#include "support/FakeClock.h"
#include "support/FakeCpuProbe.h"
#include "support/FakeKit.h"
#include "support/ScopedWorkDir.h"

// A sink that can act on the texts it receives, as a host's sink may (say, abort on a status line).
class HookSink : public CapturingSink {
public:
    HookSink() : CapturingSink(true) {}
    int VPrintError(const char* fmt, va_list* args) override {
        const int n = CapturingSink::VPrintError(fmt, args);
        if (onError) onError(Errors().back());
        return n;
    }
    std::function<void(const std::string&)> onError;

    // The status lines (texts ending in "\r") in order.
    std::vector<std::string> StatusLines() const {
        std::vector<std::string> lines;
        for (const std::string& e : Errors())
            if (!e.empty() && e.back() == '\r') lines.push_back(e);
        return lines;
    }
};

class EngineTest : public ::testing::Test {
protected:
    // Far from 0, so that "more than 4 s since the last status line" holds at the start.
    static constexpr uint64_t kStartMs = 1000000;

    EngineTest() {
        ResetLibraryState();
        ClockTicksPerSecond = 1000;  // as the environment set-up leaves it
        clock.Install();
    }
    ~EngineTest() override { ResetLibraryState(); }

    ScopedWorkDir dir;
    FakeCpuProbe probe;
    FakeClock clock{kStartMs};
    FakeKit kit;
    HookSink sink;
};

// Integers from text, and GMP references.
inline Integer Int(const char* text, int base = 10) {
    Integer v;
    EXPECT_EQ(v.atoI(text, base), 0) << text;
    return v;
}
inline Integer PowerOfTwoPlus(unsigned n, long c) {
    Integer v;
    mpz_ui_pow_ui(v.mpz, 2, n);
    if (c >= 0) mpz_add_ui(v.mpz, v.mpz, static_cast<unsigned long>(c));
    else mpz_sub_ui(v.mpz, v.mpz, static_cast<unsigned long>(-c));
    return v;
}
inline Integer PowMod(const Integer& b, const Integer& e, const Integer& n) {
    Integer r;
    mpz_powm(r.mpz, b.mpz, e.mpz, n.mpz);
    return r;
}
inline std::string Hex(const Integer& v) {
    char* text = v.Itoa(16);
    std::string s(text);
    delete[] text;
    return s;
}
