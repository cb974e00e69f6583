// FakeKit: the private GmpKit does the arithmetic; injections are applied after each call.
#include "support/FakeKit.h"

#include <algorithm>

// Calls are forwarded to a private exact kit, with recording and injected trouble wrapped around
// them. A set-up is logged with the kit settings in force, then run or refused, and FinishSetup
// restarts the multiplication count. The three multiplying calls compute first and then go through
// AfterOperation, which logs them and applies a fault planned for that count. Allocated numbers
// are tracked until they are freed, or until a set-up or Done drops them.
FakeKit::FakeKit() {
    KitResetState();
    SetKitBackend(this);
}

FakeKit::~FakeKit() {
    // A backend installed after this one is left in place.
    if (&CurrentKitBackend() == this) SetKitBackend(nullptr);
    real_.Done();
    KitResetState();
}

// Has to run before the real set-up, so that the record holds the values the caller left in the
// kit state.
FakeKit::SetupCall FakeKit::Record(bool kbnc) {
    SetupCall call;
    call.kbnc = kbnc;
    call.bitAdjust = KitBitAdjust;
    call.sumDiffFactor = KitSumDiffFactor;
    call.plannedMulConst = KitPlannedMulConst;
    return call;
}

int FakeKit::FinishSetup(int code) {
    sinceSetup_ = 0;
    // A failed set-up keeps the state as it is; after a good one these values replace the real
    // choice.
    if (code == 0 && fftValues) {
        KitFftEntry = fftValues->length;
        KitBitsPerWord = fftValues->bitsPerWord;
        KitAltFftEntry = fftValues->altLength;
        KitGeneralMod = fftValues->generalMod;
        KitProthReduction = fftValues->prothReduction;
    }
    return code;
}

int FakeKit::SetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProth) {
    SetupCall call = Record(true);
    call.k = k;
    call.b = b;
    call.n = n;
    call.c = c;
    call.fftLen = fftLen;
    call.preferProth = preferProth;
    setups.push_back(call);
    // A new set-up ends the numbers still live, and counting them keeps LiveNumbers right: 3
    // allocated, 1 freed, then a set-up adds 2 here, leaving 3 - 1 - 2 = 0.
    releasedByDone_ += static_cast<int>(live_.size());
    live_.clear();
    if (setupCode != 0) {
        real_.SetupGeneralMod(nullptr, 0, 0);  // releases the old set-up and clears the flags
        return FinishSetup(setupCode);
    }
    return FinishSetup(real_.SetupKbnc(k, b, n, c, fftLen, preferProth));
}

int FakeKit::SetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen) {
    SetupCall call = Record(false);
    if (limbs && count > 0) call.limbs.assign(limbs, limbs + count);
    call.fftLen = fftLen;
    setups.push_back(call);
    releasedByDone_ += static_cast<int>(live_.size());
    live_.clear();
    if (setupCode != 0) {
        real_.SetupGeneralMod(nullptr, 0, 0);
        return FinishSetup(setupCode);
    }
    return FinishSetup(real_.SetupGeneralMod(limbs, count, fftLen));
}

void FakeKit::Done() {
    ++doneCalls;
    releasedByDone_ += static_cast<int>(live_.size());
    live_.clear();
    real_.Done();
}

KitNumber* FakeKit::Alloc() {
    ++allocs;
    KitNumber* x = real_.Alloc();
    live_.insert(x);
    return x;
}

void FakeKit::Free(KitNumber* x) {
    // A number already dropped by a set-up or Done is not counted a second time, which would push
    // LiveNumbers below zero.
    if (live_.erase(x)) ++frees;
    real_.Free(x);
}

void FakeKit::Copy(const KitNumber* src, KitNumber* dst) { real_.Copy(src, dst); }

void FakeKit::FromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst) {
    real_.FromBinary(limbs, count, dst);
}

size_t FakeKit::ToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room) {
    ++toBinaryCalls;
    if (oversizedCalls_.count(toBinaryCalls)) return room + 1;
    return real_.ToBinary(src, limbs, room);
}

void FakeKit::AfterOperation(Op op, KitNumber* x) {
    operations.push_back({op, KitSquareMode});
    // Incrementing first makes the first multiplication number 1. Faults are not erased when they
    // fire, so one planned at 3 strikes again at the third multiplication after a later set-up.
    const auto found = faults_.find(++sinceSetup_);
    if (found == faults_.end()) return;
    const Fault& fault = found->second;
    KitErrorFlags |= fault.errorFlags;
    if (KitSquareMode & kKitModeRoundoff) MAXERR = std::max(MAXERR, fault.roundoff);
    if (fault.setSums && x) {
        x->inputSum = fault.inputSum;
        x->outputSum = fault.outputSum;
    }
}

void FakeKit::Square(KitNumber* x) {
    real_.Square(x);
    AfterOperation(Op::Square, x);
}

void FakeKit::SquareCareful(KitNumber* x) {
    real_.SquareCareful(x);
    AfterOperation(Op::Careful, x);
}

void FakeKit::SetMulByConst() {
    mulConsts.push_back(KitMulConst);
    real_.SetMulByConst();
}

void FakeKit::ForwardFft(const KitNumber* src, KitNumber* dst) {
    // Transforms are counted apart and do not advance the multiplication count, so they never
    // shift the position of a planned fault.
    ++forwardFfts;
    real_.ForwardFft(src, dst);
}

void FakeKit::MulPretransformed(const KitNumber* src, KitNumber* dst) {
    real_.MulPretransformed(src, dst);
    // The product is in dst, so injected sums go there and src stays untouched.
    AfterOperation(Op::MulPretransformed, dst);
}
