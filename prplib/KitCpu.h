// The kit's CPU record: what the kit believes about the processor. Detection fills it,
// the [Vantrel_FFTs] overrides change it, and the FFT description and the CPU description
// read it.
#pragma once
#include <cstdint>

#include "prplib/CpuProbe.h"

inline constexpr int kCpuBrandMax = 48;

extern char KitCpuBrand[kCpuBrandMax + 1];
extern double KitCpuSpeed;         // MHz
extern uint32_t KitCpuFeatures;    // kCpuRdtsc ... kCpuMmx
extern int32_t KitL1CacheSize;     // KB, -1 unknown
extern int32_t KitL2CacheSize;     // KB, -1 unknown
extern int32_t KitL1CacheLineSize; // bytes, -1 unknown
extern int32_t KitL2CacheLineSize; // bytes, -1 unknown
extern int32_t KitL1DataTlbs;      // entries, -1 unknown
extern int32_t KitL2DataTlbs;      // entries, -1 unknown

// The record afresh from the current probe (the speed is not measured here).
void KitDetectCpu();
// KitCpuSpeed from the time-stamp counter when the RDTSC bit is set, else 100 MHz.
void KitMeasureCpuSpeed();
// KitMeasureCpuSpeed, then the speed kept within 25 to 50000 MHz.
void KitCpuSpeedClamped();
