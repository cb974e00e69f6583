// A processor of the test's choosing, installed as the kit's probe while it lives; it counts
// how often the kit asks and never waits.
#pragma once
#include "prplib/CpuProbe.h"

class FakeCpuProbe final : public CpuProbe {
public:
    FakeCpuProbe() { SetCpuProbe(this); }
    ~FakeCpuProbe() override {
        if (&CurrentCpuProbe() == this) SetCpuProbe(nullptr);
    }
    FakeCpuProbe(const FakeCpuProbe&) = delete;
    FakeCpuProbe& operator=(const FakeCpuProbe&) = delete;

    // The record of the tables in the tests: brand "Test CPU", all six features, 32 KB L1,
    // 256 KB L2, 64-byte lines, 64 L1 and 512 L2 data TLB entries, 1234.5 MHz.
    static CpuFacts TestCpu() {
        CpuFacts facts;
        facts.brand = "Test CPU";
        facts.features = kCpuRdtsc | kCpuCmov | kCpuPrefetch | kCpuSse | kCpuSse2 | kCpuMmx;
        facts.l1CacheKb = 32;
        facts.l2CacheKb = 256;
        facts.l1LineBytes = 64;
        facts.l2LineBytes = 64;
        facts.l1DataTlbs = 64;
        facts.l2DataTlbs = 512;
        return facts;
    }

    CpuFacts Detect() override {
        ++detects;
        return facts;
    }
    double MeasureSpeedMhz() override {
        ++measures;
        return speedMhz;
    }

    CpuFacts facts = TestCpu();
    double speedMhz = 1234.5;
    int detects = 0;
    int measures = 0;
};
