// Shared ground for the ini store tests: each test runs in a fresh working directory with a
// test clock and a capturing sink, and leaves no registered line or disk table behind.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/IniStore.h"
#include "foundation/IniStoreDisk.h"
#include "support/CapturingSink.h"
#include "support/FakeClock.h"
#include "support/ScopedWorkDir.h"

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class IniStoreTest : public ::testing::Test {
protected:
    // Far from 0, so that the clock can be moved back.
    static constexpr uint64_t kStartMs = 1'000'000'000;

    void SetUp() override { clock_.Install(); }
    void TearDown() override {
        IniStore::SetCurLinePtr(nullptr);
        SetIniStoreDisk(nullptr);
        platform::SetCurrentClock(nullptr);
        EXPECT_EQ(IniStore::instanceCount, 0) << "a test left a store alive";
    }

    std::string Ini() const { return ReadBytes("qorv.ini"); }
    void SetIni(const std::string& bytes) const { WriteBytes("qorv.ini", bytes); }
    void AdvanceSeconds(int64_t s) { clock_.Set(clock_.NowMs() + static_cast<uint64_t>(s * 1000)); }

    ScopedWorkDir dir_;
    FakeClock clock_{kStartMs};
    CapturingSink sink_;
};
