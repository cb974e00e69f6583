// The probe of the machine the tests run on: what any x86-64 processor must report.
#include <gtest/gtest.h>

#include "prplib/CpuProbe.h"
#include "prplib/KitCpu.h"

namespace {

TEST(HostCpuProbeTest, ReportsWhatEveryX86_64ProcessorHas) {
    CpuFacts facts = HostCpuProbe().Detect();
    EXPECT_FALSE(facts.brand.empty());
    EXPECT_LE(facts.brand.size(), 48u);
    EXPECT_NE(facts.brand.front(), ' ');
#if defined(__x86_64__)
    const uint32_t all = kCpuRdtsc | kCpuCmov | kCpuPrefetch | kCpuMmx | kCpuSse | kCpuSse2;
    EXPECT_EQ(facts.features, all);
#endif
    // Sizes are known figures or -1, never 0 or another negative number.
    for (int32_t size : {facts.l1CacheKb, facts.l2CacheKb, facts.l1LineBytes, facts.l2LineBytes})
        EXPECT_TRUE(size == -1 || size > 0) << size;
    EXPECT_EQ(facts.l1DataTlbs, -1);
    EXPECT_EQ(facts.l2DataTlbs, -1);
}

TEST(HostCpuProbeTest, KitRecordComesFromTheInstalledProbe) {
    SetCpuProbe(nullptr);
    EXPECT_EQ(&CurrentCpuProbe(), &HostCpuProbe());
    KitDetectCpu();
    KitCpuSpeedClamped();
    EXPECT_STREQ(KitCpuBrand, HostCpuProbe().Detect().brand.c_str());
    EXPECT_GE(KitCpuSpeed, 25.0);
    EXPECT_LE(KitCpuSpeed, 50000.0);
}

}  // namespace
