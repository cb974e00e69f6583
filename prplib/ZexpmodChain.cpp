// Zexpmod chains: set-up, the first exponent (through RunPrp for a small base), further
// exponents on a pre-transformed multiplier, values, handles and the clean-up.
#include "prplib/ZexpmodChain.h"

#include <algorithm>

#include "foundation/OutputSink.h"
#include "prplib/FftSetUp.h"
#include "prplib/Kit.h"
#include "prplib/KitValue.h"
#include "prplib/LibraryState.h"
#include "prplib/NumericChecks.h"
#include "prplib/RunPrp.h"
#include "prplib/StatusLine.h"

Integer ZexpmodModulus;
const char* ChainLabel = "";
const char* ChainExpr = "";
uint32_t ChainTotal = 0;
uint32_t ChainCounter = 0;
uint64_t ChainStatusMark = 0;

namespace {

constexpr int kSmallBaseLimit = 255;  // smaller bases go through RunPrp's multiply-by-constant
constexpr int64_t kStatusGapSeconds = 2;
// A host tells a failed step by a round-off above 0.4; sum errors set no round-off of their own.
constexpr double kFailedStepMaxErr = 1.0;

// Error checks on every squaring for one call, put back however the call ends.
class ForcedErrorCheck {
public:
    ForcedErrorCheck() : saved_(bErrorCheck) { bErrorCheck = true; }
    ~ForcedErrorCheck() { bErrorCheck = saved_; }
    ForcedErrorCheck(const ForcedErrorCheck&) = delete;
    ForcedErrorCheck& operator=(const ForcedErrorCheck&) = delete;

private:
    bool saved_;
};

KitNumber* NumberOf(const ZexpmodHandle* h) { return h ? static_cast<KitNumber*>(*h) : nullptr; }

void ShowChainStatus() {
    if (StatusInterval == 0 || ChainCounter < ChainStatusMark || ChainCounter % StatusInterval != 0) return;
    ChainStatusMark = static_cast<uint64_t>(ChainCounter) + StatusInterval;
    const int64_t now = NowSeconds();
    if (now - LastStatusTime <= kStatusGapSeconds) return;
    LastStatusTime = now;
    ShowStatusLine(FormatText("%s %s: %.36s %d/%d mro=%.5g\r", FftKindLabel, ChainLabel, ChainExpr,
                              static_cast<int>(ChainCounter), static_cast<int>(ChainTotal), MAXERR));
}

// x^E into p, multiplying by the pre-transformed r; false after a numeric error.
bool RaiseToExponent(KitNumber* p, const KitNumber* r, const Integer& E) {
    const int64_t count = static_cast<int64_t>(GmpTable.__gmpz_sizeinbase(E.mpz, 2)) - 1;
    // Without a chain total the step counts against its own squarings, as RunPrp does: the
    // chain's would read "-598/0".
    const int64_t total = ChainTotal != 0 ? static_cast<int64_t>(ChainTotal) : count;
    KitSquareMode = kKitModeRoundoff;
    for (int64_t j = count - 1; j >= 0; --j) {
        KitSquare(p);
        if (GmpTable.__gmpz_tstbit(E.mpz, static_cast<mp_bitcnt_t>(j))) KitMulPretransformed(r, p);
        ++ChainCounter;
        ShowChainStatus();
        if (NumericErrorFound(p, static_cast<int>(total - j), static_cast<int>(total))) return false;
        if (bTestAbort.load(std::memory_order_acquire)) break;
    }
    return true;
}

}  // namespace

bool ZexpmodSetup(const char* label, const char* expr, uint32_t total, Integer* N, bool useKbnc, int64_t k,
                  uint32_t b, uint32_t n, int32_t c, bool preferProthReduction, int bitAdjustLevel,
                  uint32_t interval) {
    // The chain's total and texts take effect only once the chain is open: a failed set-up
    // must not leave later tests counting against it.
    ChainTotal = 0;
    ChainCounter = 0;
    MAXERR = 0.0;
    BeginTestSetUp(interval, bitAdjustLevel);
    ChainStatusMark = interval;
    // There is no general road here: a k*b^n+c that the kit cannot take exactly fails.
    const int code = useKbnc ? SetUpKbnc(k, b, n, c, preferProthReduction, *N) : SetUpGeneral(*N);
    if (!FinishTestSetUp(code)) return false;

    ChainLabel = label;
    ChainExpr = expr;
    ZexpmodModulus = *N;
    ChainTotal = total;
    ShowStatusLine(FormatText("%s %s: %.36s 0/%d\r", FftKindLabel, label, expr, static_cast<int>(total)));
    return true;
}

void ZexpmodFirstExponent(const Integer* base, const Integer* E, ZexpmodHandle* out, double* maxErrOut) {
    // Without an open chain there is no modulus to reduce by (and no kit set-up to work on).
    if (GmpTable.__gmpz_cmp_ui(ZexpmodModulus.mpz, 1) <= 0) {
        *out = nullptr;
        return;
    }
    // A negative or unreduced base would otherwise run on its magnitude.
    Integer reduced;
    GmpTable.__gmpz_fdiv_r(reduced.mpz, base->mpz, ZexpmodModulus.mpz);
    if (GmpTable.__gmpz_cmp_si(reduced.mpz, kSmallBaseLimit) < 0) {
        const ForcedErrorCheck forced;
        Integer t;
        int isPrp = 0;
        const auto small = static_cast<uint32_t>(GmpTable.__gmpz_get_ui(reduced.mpz) & 0xFF);
        const int64_t result = RunPrp(ChainLabel, ChainExpr, small, E, &ZexpmodModulus, &t, &isPrp, 0, maxErrOut,
                                      false, nullptr);
        if (result == kPrpNumericError) *maxErrOut = std::max(*maxErrOut, kFailedStepMaxErr);
        KitNumber* x = KitAlloc();
        KitFromInteger(t, x);
        *out = x;
        return;
    }
    KitNumber* q = KitAlloc();
    KitFromInteger(reduced, q);
    ZexpmodHandle in = q;
    ZexpmodNextExponent(&in, E, out, maxErrOut);
    KitFree(q);
}

void ZexpmodNextExponent(const ZexpmodHandle* in, const Integer* E, ZexpmodHandle* out, double* maxErrOut) {
    KitNumber* from = NumberOf(in);
    if (!from) {  // a released (cleared) or never made handle
        *out = nullptr;
        return;
    }
    KitNumber* p = KitAlloc();
    KitNumber* r = KitAlloc();
    KitCopy(from, r);
    KitCopy(r, p);
    KitForwardFft(r, r);
    // The bits of a negative E are those of |E| (GMP would test its two's complement).
    const bool ok = RaiseToExponent(p, r, GmpTable.__gmpz_cmp_si(E->mpz, 0) < 0 ? abs(*E) : *E);
    *maxErrOut = ok ? MAXERR : std::max(MAXERR, kFailedStepMaxErr);
    KitFree(r);
    *out = p;
}

void ZexpmodResidueValue(const ZexpmodHandle* h, Integer* out) {
    KitNumber* x = NumberOf(h);
    if (!x) {
        GmpTable.__gmpz_set_si(out->mpz, -1);
        return;
    }
    if (!KitNumberValue(x, GmpTable.__gmpz_sizeinbase(ZexpmodModulus.mpz, 2), *out)) {
        PrintError("Error, Bad computation of bit size in mulkern.dll (1)\n");
        // Never a value that looks like a residue.
        GmpTable.__gmpz_set_si(out->mpz, -1);
    }
}

void ZexpmodReleaseHandle(ZexpmodHandle* h) {
    if (!h || !*h) return;
    KitFree(static_cast<KitNumber*>(*h));
    *h = nullptr;
}

uint32_t ZexpmodCleanup() {
    KitDone();
    KitBitAdjust = SavedBitAdjust;
    ChainTotal = 0;
    return ChainCounter;
}

void ResetChainState() {
    GmpTable.__gmpz_set_ui(ZexpmodModulus.mpz, 0);
    ChainLabel = "";
    ChainExpr = "";
    ChainTotal = 0;
    ChainCounter = 0;
    ChainStatusMark = 0;
}
