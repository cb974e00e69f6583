// The kit's state and the operations, forwarded to the installed back end.
#include "prplib/Kit.h"

#include "prplib/FftKit.h"

// Holds the kit state as plain globals and passes each operation to whichever back end is current
// at that moment. Engine and back end share these globals: a set-up writes its FFT figures here,
// and the engine leaves its mode and constant here for the back end to read.
double KitBitAdjust = 0.0;
int KitPlannedMulConst = 3;
int KitSumDiffFactor = 1;
double MAXERR = 0.0;
uint32_t KitErrorFlags = 0;
double KitMaxSumDiff = 0.0;
bool KitGeneralMod = false;
bool KitProthReduction = false;
uint32_t KitFftEntry = 0;
uint32_t KitAltFftEntry = 0;
double KitBitsPerWord = 0.0;
int KitSquareMode = 0;
uint32_t KitMulConst = 3;

// Built on first use: a static kit of a shared library must exist whatever the order in
// which the library's static objects are made.
FftKit& BuiltInKit() {
    static FftKit kit;
    return kit;
}

namespace {

// Not owned: whoever installs a back end keeps it alive until another one, or null, replaces it.
KitBackend* installed = nullptr;

}  // namespace

// Resets the globals alone; the installed back end, its set-up and its numbers stay. The values
// must match the initialisers above.
void KitResetState() {
    KitBitAdjust = 0.0;
    KitPlannedMulConst = 3;
    KitSumDiffFactor = 1;
    MAXERR = 0.0;
    KitErrorFlags = 0;
    KitMaxSumDiff = 0.0;
    KitGeneralMod = false;
    KitProthReduction = false;
    KitFftEntry = 0;
    KitAltFftEntry = 0;
    KitBitsPerWord = 0.0;
    KitSquareMode = 0;
    KitMulConst = 3;
}

// Switching does not call Done on the old back end. Its numbers still belong to it, so release
// them before the switch, while KitDone and KitFree still reach it.
void SetKitBackend(KitBackend* backend) { installed = backend; }

KitBackend& CurrentKitBackend() { return installed ? *installed : BuiltInKit(); }

int KitSetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProthReduction) {
    return CurrentKitBackend().SetupKbnc(k, b, n, c, fftLen, preferProthReduction);
}
int KitSetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen) {
    return CurrentKitBackend().SetupGeneralMod(limbs, count, fftLen);
}
void KitDone() { CurrentKitBackend().Done(); }
KitNumber* KitAlloc() { return CurrentKitBackend().Alloc(); }
void KitFree(KitNumber* x) { CurrentKitBackend().Free(x); }
void KitCopy(const KitNumber* src, KitNumber* dst) { CurrentKitBackend().Copy(src, dst); }
void KitFromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst) {
    CurrentKitBackend().FromBinary(limbs, count, dst);
}
size_t KitToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room) {
    return CurrentKitBackend().ToBinary(src, limbs, room);
}
void KitSquare(KitNumber* x) { CurrentKitBackend().Square(x); }
void KitSquareCareful(KitNumber* x) { CurrentKitBackend().SquareCareful(x); }
void KitSetMulByConst() { CurrentKitBackend().SetMulByConst(); }
void KitForwardFft(const KitNumber* src, KitNumber* dst) { CurrentKitBackend().ForwardFft(src, dst); }
void KitMulPretransformed(const KitNumber* src, KitNumber* dst) { CurrentKitBackend().MulPretransformed(src, dst); }
