// The kit's error checks after each squaring of a test or a chain, and their texts.
#pragma once

class KitNumber;

// Checks, in this order, KitErrorFlags bit 0 (illegal sum), bit 1 (input and output sums
// differ) and MAXERR > 0.4. The first that holds is printed ("\n", which ends the status line,
// then its text with the iteration number and total, advice by CurBitAdjustLevel); true then.
bool NumericErrorFound(const KitNumber* x, int iteration, int total);
