// This machine's processor: CPUID for the brand and features, the C library's figures for
// the caches, and the time-stamp counter against the monotonic clock for the speed.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "prplib/CpuProbe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QORV_HAVE_CPUID 1
#endif

namespace {

// Bits of CPUID leaf 1, register EDX.
constexpr unsigned kEdxTsc = 1u << 4;
constexpr unsigned kEdxCmov = 1u << 15;
constexpr unsigned kEdxMmx = 1u << 23;
constexpr unsigned kEdxSse = 1u << 25;
constexpr unsigned kEdxSse2 = 1u << 26;

constexpr long kSpeedSampleNs = 50'000'000;  // long enough for a steady figure, short enough at start-up

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

#ifdef QORV_HAVE_CPUID
std::string BrandString() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000004u) return "";
    char text[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned regs[4] = {};
        __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        std::memcpy(text + 16 * leaf, regs, sizeof regs);
    }
    return Trim(std::string(text, strnlen(text, 48)));
}

uint32_t FeatureBits() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
    uint32_t bits = 0;
    if (edx & kEdxTsc) bits |= kCpuRdtsc;
    if (edx & kEdxCmov) bits |= kCpuCmov;
    if (edx & kEdxMmx) bits |= kCpuMmx;
    if (edx & kEdxSse) bits |= kCpuSse;
    if (edx & kEdxSse2) bits |= kCpuSse2;
    // Every processor with SSE has the prefetch instructions.
    if (edx & kEdxSse) bits |= kCpuPrefetch;
    return bits;
}
#endif

// A sysconf figure in the given unit, -1 when the C library does not know it.
int32_t CacheFigure(int name, long unit) {
    const long value = sysconf(name);
    if (value <= 0) return -1;
    return static_cast<int32_t>(value / unit);
}

long ElapsedNs(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1'000'000'000L + (to.tv_nsec - from.tv_nsec);
}

class HostProbe final : public CpuProbe {
public:
    CpuFacts Detect() override {
        CpuFacts facts;
#ifdef QORV_HAVE_CPUID
        facts.brand = BrandString();
        facts.features = FeatureBits();
#endif
        if (facts.brand.empty()) facts.brand = "Unknown CPU";
        facts.l1CacheKb = CacheFigure(_SC_LEVEL1_DCACHE_SIZE, 1024);
        facts.l2CacheKb = CacheFigure(_SC_LEVEL2_CACHE_SIZE, 1024);
        facts.l1LineBytes = CacheFigure(_SC_LEVEL1_DCACHE_LINESIZE, 1);
        facts.l2LineBytes = CacheFigure(_SC_LEVEL2_CACHE_LINESIZE, 1);
        return facts;  // TLB counts stay unknown
    }

    double MeasureSpeedMhz() override {
#ifdef QORV_HAVE_CPUID
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        const unsigned long long ticksStart = __rdtsc();
        do {
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while (ElapsedNs(start, now) < kSpeedSampleNs);
        const unsigned long long ticks = __rdtsc() - ticksStart;
        return static_cast<double>(ticks) * 1000.0 / static_cast<double>(ElapsedNs(start, now));
#else
        return 100.0;
#endif
    }
};

std::atomic<CpuProbe*> installed{nullptr};

}  // namespace

CpuProbe& HostCpuProbe() {
    static HostProbe probe;
    return probe;
}

void SetCpuProbe(CpuProbe* probe) { installed.store(probe, std::memory_order_release); }

CpuProbe& CurrentCpuProbe() {
    CpuProbe* probe = installed.load(std::memory_order_acquire);
    return probe ? *probe : HostCpuProbe();
}
