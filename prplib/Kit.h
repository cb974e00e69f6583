// The FFT arithmetic kit as the PRP library sees it: set-up modulo k*b^n+c or a general
// number, kit numbers, squaring with an optional multiply by a constant, pre-transformed
// multiplication, and the kit state the engine reads and sets. The operations forward to the
// installed KitBackend (FftKit unless a test installs its own), so error paths that an exact
// kit never takes can be driven from tests.
//
// Limb arrays are GMP limbs (64-bit here), least significant first, so that a kit value can
// be written straight into an Integer's limbs.
#pragma once
#include <gmp.h>

#include <cstddef>
#include <cstdint>

// Version of the kit the library reports.
inline constexpr const char* kKitVersion = "24.9";

// Set-up results other than 0.
enum KitSetupCode : int {
    kKitVersionMismatch = 1001,  // kit parts of different versions (never from our kit)
    kKitTooLarge = 1002,         // number too large for the largest FFT length
    kKitKBelowOne = 1003,        // k below 1
    kKitKAboveLimit = 1004,      // k above 2^54
    kKitBadNumber = 1005,        // not a modulus at all (N <= 1, b <= 1, k not whole)
};

// A number of the active set-up. Each number carries the sums the kit computed over the
// input and the output of its last squaring; the engine prints them when they disagree.
class KitNumber {
public:
    virtual ~KitNumber() = default;
    double inputSum = 0.0;
    double outputSum = 0.0;
};

// Bits of KitSquareMode.
inline constexpr int kKitModeRoundoff = 1;  // update MAXERR
inline constexpr int kKitModeMulConst = 2;  // multiply the result by KitMulConst

// Bits of KitErrorFlags.
inline constexpr uint32_t kKitIllegalSum = 1;  // a sum came out illegal (not a number)
inline constexpr uint32_t kKitSumsDiffer = 2;  // input and output sums differ by more than KitMaxSumDiff

// ---- Operations ----
// fftLen 0 lets the kit choose the FFT length. Every set-up first releases the previous one
// with all its numbers and clears KitErrorFlags, KitGeneralMod and KitProthReduction.
int KitSetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProthReduction);
int KitSetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen);
// Releases the set-up and every number made since it.
void KitDone();
// A new number with the value 0; never null.
KitNumber* KitAlloc();
// Null and numbers already released by KitDone are ignored.
void KitFree(KitNumber* x);
void KitCopy(const KitNumber* src, KitNumber* dst);
// dst = the value of the limbs, reduced modulo N.
void KitFromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst);
// Limb count of src's value reduced modulo N (0 for zero). The limbs are written only when
// they fit in room; a result above room tells the caller its room was too small.
size_t KitToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room);
// x = x^2 under KitSquareMode.
void KitSquare(KitNumber* x);
// The same result by the kit's slower, safer road.
void KitSquareCareful(KitNumber* x);
// Prepares KitMulConst for the squarings that ask for it.
void KitSetMulByConst();
// dst = src in the form KitMulPretransformed takes as multiplier.
void KitForwardFft(const KitNumber* src, KitNumber* dst);
// dst = dst * src, src having gone through KitForwardFft; KitSquareMode applies.
void KitMulPretransformed(const KitNumber* src, KitNumber* dst);

// ---- Kit state ----
extern double KitBitAdjust;        // bits per FFT word taken off each length's capacity (0.0)
extern int KitPlannedMulConst;     // constant the squarings will multiply by (3)
extern int KitSumDiffFactor;       // scales KitMaxSumDiff in the general set-up (1)
extern double MAXERR;              // largest round-off error since the engine cleared it
extern uint32_t KitErrorFlags;     // kKitIllegalSum | kKitSumsDiffer; cleared by each set-up
extern double KitMaxSumDiff;       // largest allowed |input sum - output sum|
// KitMaxSumDiff per FFT word of a set-up (times KitSumDiffFactor for a general one).
inline constexpr double kKitSumAllowancePerWord = 64.0;
extern bool KitGeneralMod;         // set-up by KitSetupGeneralMod
extern bool KitProthReduction;     // k*b^n+c set-up using the Proth reduction FFT
extern uint32_t KitFftEntry;       // chosen FFT length
extern uint32_t KitAltFftEntry;    // Proth-reduction length not chosen, 0 for none
extern double KitBitsPerWord;      // bits of the number per FFT word
extern int KitSquareMode;          // kKitModeRoundoff | kKitModeMulConst
extern uint32_t KitMulConst;       // constant for kKitModeMulConst, taken by KitSetMulByConst

// Puts every state item above back to its load-time value (tests start from a clean kit).
void KitResetState();

// ---- Back end ----
// What a kit implementation provides; the operations above forward to it one to one.
class KitBackend {
public:
    virtual ~KitBackend() = default;
    virtual int SetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProth) = 0;
    virtual int SetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen) = 0;
    virtual void Done() = 0;
    virtual KitNumber* Alloc() = 0;
    virtual void Free(KitNumber* x) = 0;
    virtual void Copy(const KitNumber* src, KitNumber* dst) = 0;
    virtual void FromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst) = 0;
    virtual size_t ToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room) = 0;
    virtual void Square(KitNumber* x) = 0;
    virtual void SquareCareful(KitNumber* x) = 0;
    virtual void SetMulByConst() = 0;
    virtual void ForwardFft(const KitNumber* src, KitNumber* dst) = 0;
    virtual void MulPretransformed(const KitNumber* src, KitNumber* dst) = 0;
};

// The back end the operations use; null puts the built-in FftKit back.
void SetKitBackend(KitBackend* backend);
KitBackend& CurrentKitBackend();
// The built-in kit itself, whose crossover tests and the benchmark move.
class FftKit;
FftKit& BuiltInKit();
