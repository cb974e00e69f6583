// Environment set-up, the PRP test exports' work and the abort handshake.
#include "prplib/Library.h"

#include <cstdio>

#include "foundation/Integer.h"
#include "foundation/OutputSink.h"
#include "platform/Clock.h"
#include "prplib/CpuOverrides.h"
#include "prplib/FftSetUp.h"
#include "prplib/Kit.h"
#include "prplib/KitCpu.h"
#include "prplib/LibraryState.h"
#include "prplib/RunPrp.h"
#include "prplib/mulkern.h"

namespace {

constexpr int kAbortPolls = 50;
constexpr uint32_t kAbortPollMs = 100;

// The test after a successful set-up; the kit is released and KitBitAdjust restored after it.
int64_t RunSetUpTest(const char* label, const char* expr, uint32_t base, Integer* E, Integer* N, Integer* residueOut,
                     int32_t* isPrpOut, int32_t nSquarings, double* maxErrOut, bool compareWithBase,
                     Integer* residueAt20Out) {
    const int64_t result = RunPrp(label, expr, base, E, N, residueOut, isPrpOut, nSquarings, maxErrOut,
                                  compareWithBase, residueAt20Out);
    KitDone();
    KitBitAdjust = SavedBitAdjust;
    return result;
}

}  // namespace

void SetupRuntimeEnvironment(OutputSink* host, bool verbose, bool errorCheck) {
    bVerbose = verbose;
    bErrorCheck = errorCheck;
    if (bEnvironmentReady) return;  // the first sink stays; a later one is ignored
    bEnvironmentReady = true;
    GlobalOutputSink.store(host, std::memory_order_release);
    std::snprintf(mulk_Version_String, sizeof mulk_Version_String, "FFTVer=%s, DllVer=%s", kKitVersion,
                  kLibraryVersion);
    ClockTicksPerSecond = 1000;
    LoadCpuOverrides();
    // The kit's own detection and unclamped speed, then the overrides once more; the report
    // stays as LoadCpuOverrides made it.
    KitDetectCpu();
    KitMeasureCpuSpeed();
    ApplyCpuOverrides(false);
}

int64_t GenericTest(const char* label, const char* expr, uint32_t base, Integer* E, Integer* N, Integer* residueOut,
                    int32_t* isPrpOut, int32_t nSquarings, uint32_t interval, int32_t bitAdjustLevel,
                    int32_t sumDiffFactor, double* maxErrOut, bool compareWithBase) {
    *isPrpOut = 0;  // no stale "prime" from an earlier test, whatever fails below
    BeginTestSetUp(interval, bitAdjustLevel);
    KitPlannedMulConst = static_cast<int>(base);
    KitSumDiffFactor = sumDiffFactor;
    if (!FinishTestSetUp(SetUpGeneral(*N))) return kPrpNumericError;
    return RunSetUpTest(label, expr, base, E, N, residueOut, isPrpOut, nSquarings, maxErrOut, compareWithBase,
                        nullptr);
}

int64_t KbncTest(int64_t k, uint32_t b, uint32_t n, int32_t c, const char* label, const char* expr, uint32_t base,
                 Integer* E, Integer* N, Integer* residueOut, int32_t* isPrpOut, int32_t nSquarings,
                 uint32_t interval, int32_t bitAdjustLevel, double* maxErrOut, bool compareWithBase,
                 Integer* residueAt20Out, bool preferProthReduction) {
    *isPrpOut = 0;
    BeginTestSetUp(interval, bitAdjustLevel);
    KitPlannedMulConst = static_cast<int>(base);
    const int code = SetUpKbnc(k, b, n, c, preferProthReduction, *N);
    if (IsGeneralFallbackCode(code)) {
        KitBitAdjust = SavedBitAdjust;
        return GenericTest(label, expr, base, E, N, residueOut, isPrpOut, nSquarings, interval, bitAdjustLevel, 1,
                           maxErrOut, compareWithBase);
    }
    if (!FinishTestSetUp(code)) return kPrpNumericError;
    return RunSetUpTest(label, expr, base, E, N, residueOut, isPrpOut, nSquarings, maxErrOut, compareWithBase,
                        residueAt20Out);
}

void AbortTest(bool noWait) {
    bTestAbort.store(true, std::memory_order_release);
    if (noWait) return;
    // The host writes mulk_bExited as a plain bool from its test thread.
    for (int polls = 0; polls < kAbortPolls && !__atomic_load_n(&mulk_bExited, __ATOMIC_ACQUIRE); ++polls)
        platform::SleepMs(kAbortPollMs);
}

void RecoverFromFailure() {
    KitDone();
    KitBitAdjust = SavedBitAdjust;
    PrintError("Error, the FFT library encountered an unknown error\n");
}
