// The kit's CPU record, filled from the current probe.
#include "prplib/KitCpu.h"

#include <algorithm>
#include <cstring>

char KitCpuBrand[kCpuBrandMax + 1] = "";
double KitCpuSpeed = 100.0;
uint32_t KitCpuFeatures = 0;
int32_t KitL1CacheSize = -1;
int32_t KitL2CacheSize = -1;
int32_t KitL1CacheLineSize = -1;
int32_t KitL2CacheLineSize = -1;
int32_t KitL1DataTlbs = -1;
int32_t KitL2DataTlbs = -1;

namespace {

constexpr double kSpeedWithoutCounter = 100.0;  // what the kit assumes without RDTSC
constexpr double kSlowestMhz = 25.0;
constexpr double kFastestMhz = 50000.0;

}  // namespace

void KitDetectCpu() {
    const CpuFacts facts = CurrentCpuProbe().Detect();
    const size_t length = std::min(facts.brand.size(), static_cast<size_t>(kCpuBrandMax));
    std::memcpy(KitCpuBrand, facts.brand.data(), length);
    KitCpuBrand[length] = '\0';
    KitCpuFeatures = facts.features;
    KitL1CacheSize = facts.l1CacheKb;
    KitL2CacheSize = facts.l2CacheKb;
    KitL1CacheLineSize = facts.l1LineBytes;
    KitL2CacheLineSize = facts.l2LineBytes;
    KitL1DataTlbs = facts.l1DataTlbs;
    KitL2DataTlbs = facts.l2DataTlbs;
}

void KitMeasureCpuSpeed() {
    KitCpuSpeed = (KitCpuFeatures & kCpuRdtsc) ? CurrentCpuProbe().MeasureSpeedMhz() : kSpeedWithoutCounter;
}

void KitCpuSpeedClamped() {
    KitMeasureCpuSpeed();
    // A NaN from a broken counter becomes the slowest figure, not a NaN in the description.
    if (!(KitCpuSpeed >= kSlowestMhz)) KitCpuSpeed = kSlowestMhz;
    if (KitCpuSpeed > kFastestMhz) KitCpuSpeed = kFastestMhz;
}
