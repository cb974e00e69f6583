// Error checks of the kit's arithmetic and the texts a user sees for them.
#include "prplib/NumericChecks.h"

#include <cmath>

#include "foundation/OutputSink.h"
#include "prplib/Kit.h"
#include "prplib/LibraryState.h"

namespace {

constexpr double kRoundoffLimit = 0.4;  // a round-off of exactly 0.4 still passes

// The advice depends on the level the test ran with: the host maps its switches to levels.
const char* Advice() {
    switch (CurBitAdjustLevel) {
        case 1: return ", try again using the -a2 (or possibly -a0) switch";
        case 0: return ", try again using the -a1 switch";
        default: return "";
    }
}

}  // namespace

bool NumericErrorFound(const KitNumber* x, int iteration, int total) {
    if (KitErrorFlags & kKitIllegalSum) {
        PrintError("\n");
        PrintError("Iteration: %d/%d ERROR: ILLEGAL SUMOUT\n   (Test aborted%s)\n", iteration, total, Advice());
        return true;
    }
    if (KitErrorFlags & kKitSumsDiffer) {
        const double in = x ? x->inputSum : 0.0;
        const double out = x ? x->outputSum : 0.0;
        PrintError("\n");
        PrintError("Iteration: %d/%d ERROR: SUM(INPUTS) != SUM(OUTPUTS),\n   %.16g != %.16g\n  (Diff=%.0f max allowed=%.0f)\n"
                   "  (Test aborted%s)\n",
                   iteration, total, in, out, std::fabs(out - in), KitMaxSumDiff, Advice());
        return true;
    }
    if (MAXERR > kRoundoffLimit) {
        PrintError("\n");
        PrintError("Iteration: %d/%d ERROR: ROUND OFF %.5g>0.40\n   (Test aborted%s)\n", iteration, total, MAXERR,
                   Advice());
        return true;
    }
    return false;
}
