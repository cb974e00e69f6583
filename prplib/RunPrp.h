// The PRP engine: a^E mod N by left-to-right square-and-multiply on the kit, which the caller
// has set up modulo N. Exact squarings in GMP while the number is small, careful squarings for
// the first and the last 30, error checks, status lines, restore files for long runs, abort.
#pragma once
#include <cstdint>

class Integer;

// Results besides the residue summary.
inline constexpr int64_t kPrpNumericError = -1;
inline constexpr int64_t kPrpAborted = -2;  // also: the kit gave a value longer than its room

// With nSquarings != 0 the base is squared nSquarings times instead (no checks, no restore
// file). residueAt20Out (null = not wanted) gets the residue 20 squarings before the end when
// the main loop gets there.
int64_t RunPrp(const char* label, const char* expr, uint32_t base, const Integer* E, const Integer* N,
               Integer* residueOut, int* isPrpOut, int nSquarings, double* maxErrOut, bool compareWithBase,
               Integer* residueAt20Out);
