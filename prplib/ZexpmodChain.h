// Zexpmod chains: modular exponentiations modulo one N on one kit set-up, whose intermediate
// results stay in the kit as handles until the host reads them out.
#pragma once
#include <cstdint>

#include "foundation/Integer.h"
#include "prplib/mulkern.h"

// The chain's N (a copy), its texts (the host's pointers), the total the host announced (0 =
// none: RunPrp counts against its own), the squarings done and the next status mark.
extern Integer ZexpmodModulus;
extern const char* ChainLabel;
extern const char* ChainExpr;
extern uint32_t ChainTotal;
extern uint32_t ChainCounter;
extern uint64_t ChainStatusMark;

bool ZexpmodSetup(const char* label, const char* expr, uint32_t total, Integer* N, bool useKbnc, int64_t k,
                  uint32_t b, uint32_t n, int32_t c, bool preferProthReduction, int bitAdjustLevel,
                  uint32_t interval);
void ZexpmodFirstExponent(const Integer* base, const Integer* E, ZexpmodHandle* out, double* maxErrOut);
void ZexpmodNextExponent(const ZexpmodHandle* in, const Integer* E, ZexpmodHandle* out, double* maxErrOut);
void ZexpmodResidueValue(const ZexpmodHandle* h, Integer* out);
void ZexpmodReleaseHandle(ZexpmodHandle* h);
uint32_t ZexpmodCleanup();

// Load-time values of the chain state (tests).
void ResetChainState();
