// The FFT set-up every test and chain starts with: the bit adjustment of its level, the kit
// set-up on a general number or on k*b^n+c, the kind label, the description line and the
// set-up error texts.
#pragma once
#include <cstdint>

class Integer;

// Set-up result of SetUpKbnc when N is not exactly k*b^n+c as the kit would see it (k lost
// bits in the conversion to double, or N differs from k*b^n+c): the test must run on N itself.
inline constexpr int kSetupNotThisForm = 1006;

// StatusInterval, SavedBitAdjust, CurBitAdjustLevel, and KitBitAdjust from the level
// (-1: 0.3, 1: -0.3, 2: -0.6, other levels keep it).
void BeginTestSetUp(uint32_t interval, int bitAdjustLevel);

// The kit set-up modulo |N| (code 0 or the kit's error code).
int SetUpGeneral(const Integer& N);
// The kit set-up modulo k*b^n+c, which must equal N; kSetupNotThisForm without calling the
// kit when it does not.
int SetUpKbnc(int64_t k, uint32_t b, uint32_t n, int32_t c, bool preferProthReduction, const Integer& N);

// The codes on which a k*b^n+c test runs on the general set-up instead.
bool IsGeneralFallbackCode(int code);

// The kind label, and with bVerbose after a successful set-up the description line.
void DescribeFft(bool setUpDone);
// The error text of a set-up code; KitBitAdjust back to SavedBitAdjust.
void ReportFftSetupError(int code);
// After the kit set-up: DescribeFft, then the error text (false) or, with bVerbose, the
// description through PrintInfo (true).
bool FinishTestSetUp(int code);
