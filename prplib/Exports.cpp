// The library's C boundary: every mulk_ export and the two data exports. Nothing thrown
// inside may reach the host, so each export catches everything and returns its error result.
#include "prplib/mulkern.h"

#include "foundation/OutputSink.h"
#include "prplib/CpuOverrides.h"
#include "prplib/LibraryState.h"
#include "prplib/Library.h"
#include "prplib/RunPrp.h"
#include "prplib/ZexpmodChain.h"

bool mulk_bExited = false;
char mulk_Version_String[40] = "";

namespace {

// Printing is all this does: a handler that calls it must still give its own result a defined
// value, as the exponent calls do with *out.
void ReportUnknownError() { PrintError("Error, the FFT library encountered an unknown error\n"); }

}  // namespace

extern "C" {

// There is no return value, so a set-up that throws is announced to the host only by the printed
// message.
void mulk_Proth_SetupRuntimeEnvironment(OutputSink* host, bool verbose, bool errorCheck) {
    try {
        SetupRuntimeEnvironment(host, verbose, errorCheck);
    } catch (...) {
        ReportUnknownError();
    }
}

// Nothing to release: the host's sink stays referenced for the library's life.
void mulk_Proth_ShutdownRuntimeEnvironment() {}

int64_t mulk_Generic(const char* label, const char* expr, uint32_t base, Integer* E, Integer* N, Integer* residueOut,
                     int32_t* isPrpOut, int32_t nSquarings, uint32_t interval, int32_t bitAdjustLevel,
                     int32_t sumDiffFactor, double* maxErrOut, bool compareWithBase) {
    try {
        return GenericTest(label, expr, base, E, N, residueOut, isPrpOut, nSquarings, interval, bitAdjustLevel,
                           sumDiffFactor, maxErrOut, compareWithBase);
    } catch (...) {
        // Recovery comes before the return, so the host gets its error code only once the library
        // has been through its clean-up.
        RecoverFromFailure();
        return kPrpNumericError;
    }
}

// The unnamed parameter holds its place: the host passes arguments by position, and removing it
// would shift all that follow. The number is k*b^n+c, so k=3, b=2, n=5, c=-1 stands for 95.
int64_t mulk_Proth_IBDWT(int64_t k, uint32_t b, uint32_t n, int32_t c, uint32_t /*unused*/, const char* label,
                         const char* expr, uint32_t base, Integer* E, Integer* N, Integer* residueOut,
                         int32_t* isPrpOut, int32_t nSquarings, uint32_t interval, int32_t bitAdjustLevel,
                         double* maxErrOut, bool compareWithBase, Integer* residueAt20Out,
                         bool preferProthReduction) {
    try {
        return KbncTest(k, b, n, c, label, expr, base, E, N, residueOut, isPrpOut, nSquarings, interval,
                        bitAdjustLevel, maxErrOut, compareWithBase, residueAt20Out, preferProthReduction);
    } catch (...) {
        RecoverFromFailure();
        return kPrpNumericError;
    }
}

int32_t mulk_SetPRPType(int32_t type) {
    ePRPType = type;
    return type;
}

void mulk_AbortTest(bool noWait) {
    try {
        AbortTest(noWait);
    } catch (...) {
        // Only the wait can throw; the abort flag is already set.
    }
}

void mulk_getCpuDescription(char* buf, int32_t longForm) {
    try {
        FormatCpuDescription(buf, longForm);
    } catch (...) {
        // A failed call leaves an empty string instead of half a description; with a null buf
        // nothing is written.
        if (buf) buf[0] = '\0';
    }
}

bool mulk_Zexpmod_Setup(const char* label, const char* expr, uint32_t total, uint32_t /*unused1*/, Integer* N,
                        bool useKbnc, int64_t k, uint32_t b, uint32_t n, int32_t c, int32_t /*unused2*/,
                        bool preferProthReduction, int32_t bitAdjustLevel, uint32_t interval) {
    try {
        return ZexpmodSetup(label, expr, total, N, useKbnc, k, b, n, c, preferProthReduction, bitAdjustLevel,
                            interval);
    } catch (...) {
        RecoverFromFailure();
        // A set-up that throws ends with a total of 0, whatever was passed in: a total of 500 does
        // not outlast it. This follows the recovery so that it has the last word.
        ChainTotal = 0;
        return false;
    }
}

// On an exception the null in *out is the failure mark the host can test, so out itself must point
// to a handle.
void mulk_Zexpmod_FirstExponent(Integer* base, Integer* E, ZexpmodHandle* out, double* maxErrOut) {
    try {
        ZexpmodFirstExponent(base, E, out, maxErrOut);
    } catch (...) {
        ReportUnknownError();
        *out = nullptr;
    }
}

// Failure is marked as for the first exponent. If in and out name the same slot, that null also
// replaces the input handle.
void mulk_Zexpmod_NextExponent(ZexpmodHandle* in, Integer* E, ZexpmodHandle* out, double* maxErrOut) {
    try {
        ZexpmodNextExponent(in, E, out, maxErrOut);
    } catch (...) {
        ReportUnknownError();
        *out = nullptr;
    }
}

// Nothing is returned and the handler leaves out alone, so after an exception only the printed
// message tells that its value is no residue to rely on.
void mulk_Zexpmod_ResidueValue(ZexpmodHandle* h, Integer* out) {
    try {
        ZexpmodResidueValue(h, out);
    } catch (...) {
        ReportUnknownError();
    }
}

void mulk_Zexpmod_ReleaseHandle(ZexpmodHandle* h) {
    try {
        ZexpmodReleaseHandle(h);
    } catch (...) {
        ReportUnknownError();
    }
}

uint32_t mulk_Zexpmod_Cleanup() {
    try {
        return ZexpmodCleanup();
    } catch (...) {
        ReportUnknownError();
        // An unsigned count has no value to spare for an error, so the counter is returned as it
        // stands when the exception arrives.
        return ChainCounter;
    }
}

}  // extern "C"
