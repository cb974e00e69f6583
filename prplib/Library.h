// The library's exported operations behind the C boundary: the environment set-up, the two
// PRP tests and the abort handshake. The exports (Exports.cpp) only forward here and keep
// exceptions from crossing into the host.
#pragma once
#include <cstdint>

class Integer;
class OutputSink;

inline constexpr const char* kLibraryVersion = "1.1.5";

void SetupRuntimeEnvironment(OutputSink* host, bool verbose, bool errorCheck);

int64_t GenericTest(const char* label, const char* expr, uint32_t base, Integer* E, Integer* N, Integer* residueOut,
                    int32_t* isPrpOut, int32_t nSquarings, uint32_t interval, int32_t bitAdjustLevel,
                    int32_t sumDiffFactor, double* maxErrOut, bool compareWithBase);

int64_t KbncTest(int64_t k, uint32_t b, uint32_t n, int32_t c, const char* label, const char* expr, uint32_t base,
                 Integer* E, Integer* N, Integer* residueOut, int32_t* isPrpOut, int32_t nSquarings,
                 uint32_t interval, int32_t bitAdjustLevel, double* maxErrOut, bool compareWithBase,
                 Integer* residueAt20Out, bool preferProthReduction);

// Sets bTestAbort; unless noWait, waits (100 ms at a time, at most 50 times) for mulk_bExited.
void AbortTest(bool noWait);

// After an exception inside a test export: the kit set-up and its numbers released and
// KitBitAdjust back where the test found it, then the unknown-error text.
void RecoverFromFailure();
