// What the processor is: brand, feature bits, caches and clock speed. An interface, so that
// tests can hand the library a processor of their own and never wait for a measurement.
#pragma once
#include <cstdint>
#include <string>

// Feature bits of KitCpuFeatures and CpuFacts::features.
inline constexpr uint32_t kCpuRdtsc = 0x01;
inline constexpr uint32_t kCpuCmov = 0x02;
inline constexpr uint32_t kCpuPrefetch = 0x04;
inline constexpr uint32_t kCpuSse = 0x08;
inline constexpr uint32_t kCpuSse2 = 0x10;
inline constexpr uint32_t kCpuMmx = 0x20;

// What detection finds; -1 in a size field means unknown.
struct CpuFacts {
    std::string brand;        // at most 48 characters
    uint32_t features = 0;
    int32_t l1CacheKb = -1;
    int32_t l2CacheKb = -1;
    int32_t l1LineBytes = -1;
    int32_t l2LineBytes = -1;
    int32_t l1DataTlbs = -1;
    int32_t l2DataTlbs = -1;
};

class CpuProbe {
public:
    virtual ~CpuProbe() = default;
    virtual CpuFacts Detect() = 0;
    // Clock speed in MHz from the time-stamp counter (only asked when the RDTSC bit is set).
    virtual double MeasureSpeedMhz() = 0;
};

// The probe of this machine: CPUID, the C library's cache figures and the time-stamp
// counter counted against the monotonic clock over about 50 ms.
CpuProbe& HostCpuProbe();

// The probe the kit uses; null puts HostCpuProbe() back.
void SetCpuProbe(CpuProbe* probe);
CpuProbe& CurrentCpuProbe();
