// mulkern's interface for host programs: the exported functions and data with real C
// prototypes, and the two classes that cross the boundary by pointer.
//
// Contract: the host and the library are compiled from this header with the same g++ ABI.
// The host's sink is an object of a class derived from OutputSink: the library calls
// EraseLine, VPrintError and VPrintInfo through its vtable and writes the host's message log
// (logPath, logFile) itself. Integers are the host's own objects (a vptr, then GMP's record
// with 64-bit limbs: 24 bytes); the library resizes and overwrites them with GMP's allocator,
// so both sides must use the same shared libgmp.
//
// Calling order: mulk_Proth_SetupRuntimeEnvironment first (the sink it gets first is kept for
// the library's life); then one test at a time on one thread. mulk_AbortTest may come from any
// thread. A chain's first exponent with more than 50000 squarings keeps a restore file keyed
// like a PRP test of the same number, expression and base: separate them with mulk_SetPRPType.
#pragma once
#include <cstdint>

// The library and its tests take OutputSink and Integer from their own foundation; a host
// takes its side of the two, with the same layout, from the header installed beside this one.
#if defined(MULK_SOURCE_TREE)
#include "foundation/Integer.h"
#include "foundation/OutputSink.h"
#else
#include "HostTypes.h"
#endif

#if defined(MULK_BUILDING_LIBRARY)
#define MULK_EXPORT __attribute__((visibility("default")))
#else
#define MULK_EXPORT
#endif

// A number of a Zexpmod chain, owned by the library until released or until the chain's
// clean-up.
typedef void* ZexpmodHandle;

extern "C" {

// Set by the host (only) once its test thread has left the library; mulk_AbortTest waits for it.
MULK_EXPORT extern bool mulk_bExited;
// "" until the first set-up, then "FFTVer=24.9, DllVer=1.1.5".
MULK_EXPORT extern char mulk_Version_String[40];

MULK_EXPORT void mulk_Proth_SetupRuntimeEnvironment(OutputSink* host, bool verbose, bool errorCheck);
MULK_EXPORT void mulk_Proth_ShutdownRuntimeEnvironment();

// a^E mod N for a = base. Result: -1 numeric or set-up error, -2 abort; with compareWithBase 1
// when the residue equals the base, else the low 64 bits of |residue - 3|; without, the low 64
// bits of the residue. *isPrpOut is 1 only for a probable prime; it is the only reliable sign.
MULK_EXPORT int64_t mulk_Generic(const char* label, const char* expr, uint32_t base, Integer* E, Integer* N,
                                 Integer* residueOut, int32_t* isPrpOut, int32_t nSquarings, uint32_t interval,
                                 int32_t bitAdjustLevel, int32_t sumDiffFactor, double* maxErrOut,
                                 bool compareWithBase);
// The same modulo N = k*b^n+c on the kit's special form; a k or an N that does not fit that
// form is tested as a general number. The argument after c is not read.
MULK_EXPORT int64_t mulk_Proth_IBDWT(int64_t k, uint32_t b, uint32_t n, int32_t c, uint32_t unused,
                                     const char* label, const char* expr, uint32_t base, Integer* E, Integer* N,
                                     Integer* residueOut, int32_t* isPrpOut, int32_t nSquarings,
                                     uint32_t interval, int32_t bitAdjustLevel, double* maxErrOut,
                                     bool compareWithBase, Integer* residueAt20Out,
                                     bool preferProthReduction);
// Restore-file type of later tests (6: write none); returns type.
MULK_EXPORT int32_t mulk_SetPRPType(int32_t type);
// Stops the running test and every later one; without noWait waits up to 5 s for mulk_bExited.
MULK_EXPORT void mulk_AbortTest(bool noWait);
// The CPU description; buf must hold 1024 bytes.
MULK_EXPORT void mulk_getCpuDescription(char* buf, int32_t longForm);

// A chain of exponentiations modulo N. label and expr must stay alive until the clean-up.
// The uint32 after total and the int32 after c are not read.
MULK_EXPORT bool mulk_Zexpmod_Setup(const char* label, const char* expr, uint32_t total, uint32_t unused1,
                                    Integer* N, bool useKbnc, int64_t k, uint32_t b, uint32_t n, int32_t c,
                                    int32_t unused2, bool preferProthReduction, int32_t bitAdjustLevel,
                                    uint32_t interval);
// *out = base^E mod N. A numeric error shows its text and leaves *maxErrOut above 0.4.
MULK_EXPORT void mulk_Zexpmod_FirstExponent(Integer* base, Integer* E, ZexpmodHandle* out, double* maxErrOut);
// *out = (*in)^E mod N; after an error or an abort *out holds the partial result.
MULK_EXPORT void mulk_Zexpmod_NextExponent(ZexpmodHandle* in, Integer* E, ZexpmodHandle* out, double* maxErrOut);
// out = the handle's value; -1 for a null handle or a value the library cannot convert.
MULK_EXPORT void mulk_Zexpmod_ResidueValue(ZexpmodHandle* h, Integer* out);
// Frees the number and clears *h; a null handle is ignored.
MULK_EXPORT void mulk_Zexpmod_ReleaseHandle(ZexpmodHandle* h);
// Ends the chain (every handle is invalid afterwards); returns the squarings done.
MULK_EXPORT uint32_t mulk_Zexpmod_Cleanup();

}  // extern "C"
