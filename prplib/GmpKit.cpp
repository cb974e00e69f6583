// GmpKit: set-up checks, the choice of reducer, and number bookkeeping.
#include "prplib/GmpKit.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "prplib/DivisionReducer.h"
#include "prplib/FftChoice.h"
#include "prplib/MontgomeryReducer.h"
#include "prplib/ProthReducer.h"

namespace {

// Up to this bound a whole double converts to uint64_t exactly.
constexpr double kLargestK = 18014398509481984.0;  // 2^54

// Montgomery reduction needs a modulus coprime to its power-of-two radix, so an even n goes to
// plain division.
std::unique_ptr<ModReducer> ReducerForGeneral(const mpz_t n) {
    if (mpz_odd_p(n)) return std::make_unique<MontgomeryReducer>(n);
    return std::make_unique<DivisionReducer>(n);
}

// m when b = 2^t (m = t*n), else 0.
uint64_t PowerOfTwoShift(uint32_t b, uint32_t n) {
    // The b < 2 test comes first because 1 & 0 would pass as a power of two. For b = 16, n = 10
    // the result is 4 * 10 = 40; for b = 12, 12 & 11 = 8 gives 0.
    if (b < 2 || (b & (b - 1)) != 0) return 0;
    return static_cast<uint64_t>(__builtin_ctz(b)) * n;
}

}  // namespace

class GmpKit::Number final : public KitNumber {
public:
    // mpz_init2 sets the value to 0; bits only reserves room, and GMP still enlarges it on demand.
    explicit Number(size_t bits) { mpz_init2(value, bits); }
    ~Number() override { mpz_clear(value); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;

    mpz_t value;  // working form of the reducer, or the plain value without a set-up
};

GmpKit::GmpKit() { mpz_init(scratch_); }

GmpKit::~GmpKit() {
    Done();
    mpz_clear(scratch_);
}

const char* GmpKit::ReducerName() const {
    return reducer_ ? reducer_->Name() : "";
}

// Looks the address up in live_ without dereferencing it, so a number already released, or one
// made by another back end, gives null instead of being touched.
GmpKit::Number* GmpKit::Own(const KitNumber* x) const {
    auto* key = const_cast<KitNumber*>(x);
    if (!x || !live_.count(key)) return nullptr;
    return static_cast<Number*>(key);
}

mpz_ptr GmpKit::WorkingValue(const KitNumber* x) const {
    Number* own = Own(x);
    return own ? own->value : nullptr;
}

// Runs before any argument is checked, so a refused set-up also loses the previous reducer and its
// numbers.
void GmpKit::BeginSetup() {
    Done();
    KitErrorFlags = 0;
    KitGeneralMod = false;
    KitProthReduction = false;
    KitFftEntry = 0;
    KitAltFftEntry = 0;
    KitBitsPerWord = 0.0;
}

// On failure the zeros left by BeginSetup stay. A length of 1024 with factor 1 allows a sum
// difference of 64 * 1024 = 65536.
bool GmpKit::ChooseFft(size_t bits, uint32_t fftLen, int sumDiffFactor) {
    FftChoice choice;
    if (!ChooseFftLength(static_cast<double>(bits), KitBitAdjust, fftLen, choice)) return false;
    KitFftEntry = choice.length;
    KitAltFftEntry = 0;
    KitBitsPerWord = choice.bitsPerWord;
    KitMaxSumDiff = kKitSumAllowancePerWord * choice.length * sumDiffFactor;
    return true;
}

int GmpKit::SetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProth) {
    BeginSetup();
    // Written as a negation so that a NaN is refused here too.
    if (!(k >= 1.0)) return kKitKBelowOne;
    if (k > kLargestK) return kKitKAboveLimit;
    if (k != std::floor(k) || b < 2) return kKitBadNumber;
    // Refuse a number far beyond every FFT length before building it.
    const double estimate = std::log2(k) + n * std::log2(static_cast<double>(b));
    // The estimate leaves out c and is rounded, hence the margin of 64 bits; ChooseFft decides on
    // the exact bit count later.
    if (estimate > LargestFftCapacity(KitBitAdjust) + 64.0) return kKitTooLarge;

    const auto kk = static_cast<uint64_t>(k);
    mpz_t modulus;
    mpz_init(modulus);
    mpz_ui_pow_ui(modulus, b, n);
    mpz_mul_ui(modulus, modulus, kk);
    // c is widened before it is negated, since -INT32_MIN does not fit in 32 bits.
    if (c >= 0)
        mpz_add_ui(modulus, modulus, static_cast<unsigned long>(c));
    else
        mpz_sub_ui(modulus, modulus, static_cast<unsigned long>(-static_cast<int64_t>(c)));

    int code = 0;
    // Catches zero and negative results as well: k = 1, b = 2, n = 3, c = -8 gives 0. From here
    // failures only set code, so that modulus is cleared on every path.
    if (mpz_cmp_ui(modulus, 1) <= 0) {
        code = kKitBadNumber;
    } else if (!ChooseFft(mpz_sizeinbase(modulus, 2), fftLen, 1)) {
        code = kKitTooLarge;
    } else {
        // k = 3, b = 4, n = 50, c = 1 is seen as 3 * 2^100 + 1. A shift of 0 means b is no power
        // of two or n is 0.
        const uint64_t shift = PowerOfTwoShift(b, n);
        if (shift && ProthReducer::Applies(kk, shift, c))
            reducer_ = std::make_unique<ProthReducer>(modulus, kk, shift, c);
        else
            reducer_ = ReducerForGeneral(modulus);
        KitProthReduction = preferProth;
    }
    mpz_clear(modulus);
    return code;
}

int GmpKit::SetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen) {
    BeginSetup();
    if (!limbs || count <= 0) return kKitBadNumber;
    // An array of nothing but zero limbs shrinks to size 0, which the comparison with 1 then
    // refuses.
    mp_size_t size = count;
    while (size > 0 && limbs[size - 1] == 0) --size;
    // A read-only view: the limbs are the caller's, and the reducer keeps its own copy.
    mpz_t modulus;
    mpz_roinit_n(modulus, limbs, size);
    // Returning without mpz_clear is right here: the view owns no memory.
    if (mpz_cmp_ui(modulus, 1) <= 0) return kKitBadNumber;
    if (!ChooseFft(mpz_sizeinbase(modulus, 2), fftLen, KitSumDiffFactor)) return kKitTooLarge;
    reducer_ = ReducerForGeneral(modulus);
    KitGeneralMod = true;
    return 0;
}

bool GmpKit::AdoptReducer(std::unique_ptr<ModReducer> reducer) {
    // Live numbers hold the old reducer's working form, which another reducer would misread, so
    // none may exist at the exchange.
    if (!reducer_ || !reducer || !live_.empty() || mpz_cmp(reducer->Modulus(), reducer_->Modulus()) != 0) return false;
    reducer_ = std::move(reducer);
    return true;
}

void GmpKit::Done() {
    for (KitNumber* x : live_) delete static_cast<Number*>(x);
    live_.clear();
    reducer_.reset();
}

KitNumber* GmpKit::Alloc() {
    const size_t bits = reducer_ ? (reducer_->Limbs() + 2) * GMP_NUMB_BITS : GMP_NUMB_BITS;
    auto* x = new Number(bits);
    live_.insert(x);
    return x;
}

void GmpKit::Free(KitNumber* x) {
    Number* own = Own(x);
    if (!own) return;
    // Erased before the delete, so live_ never holds a dangling pointer.
    live_.erase(static_cast<KitNumber*>(own));
    delete own;
}

void GmpKit::Copy(const KitNumber* src, KitNumber* dst) {
    Number* from = Own(src);
    Number* to = Own(dst);
    if (!from || !to || from == to) return;
    mpz_set(to->value, from->value);
    to->inputSum = from->inputSum;
    to->outputSum = from->outputSum;
}

// Import turns the value into the reducer's working form; without a set-up it is stored unreduced.
void GmpKit::FromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst) {
    Number* to = Own(dst);
    if (!to) return;
    static const mp_limb_t kNoLimbs[1] = {0};
    mpz_t view;
    mpz_roinit_n(view, count ? limbs : kNoLimbs, static_cast<mp_size_t>(count));
    if (reducer_)
        reducer_->Import(to->value, view);
    else
        mpz_set(to->value, view);
}

// Converts into scratch_, leaving src in working form. A number not owned here returns 0, just as
// the value zero does.
size_t GmpKit::ToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room) {
    Number* from = Own(src);
    if (!from) return 0;
    if (reducer_)
        reducer_->Export(scratch_, from->value);
    else
        mpz_set(scratch_, from->value);
    const size_t size = mpz_size(scratch_);
    if (size <= room && size > 0) std::memcpy(limbs, mpz_limbs_read(scratch_), size * sizeof(mp_limb_t));
    return size;
}

// A null y means squaring, while a y that is not a live number leaves x unchanged. Target and
// factor may be the same object, so MulMod has to accept aliased operands.
void GmpKit::Multiply(KitNumber* x, const KitNumber* y) {
    Number* target = Own(x);
    Number* factor = y ? Own(y) : target;
    if (!target || !factor || !reducer_) return;
    reducer_->MulMod(target->value, target->value, factor->value);
    // Uses the constant captured by SetMulByConst; a later change to KitMulConst has no effect
    // until that is called again.
    if (KitSquareMode & kKitModeMulConst) reducer_->MulSmall(target->value, preparedConst_);
    // Exact arithmetic: no round-off to add to MAXERR, and the sums always agree.
    target->inputSum = 0.0;
    target->outputSum = 0.0;
}

void GmpKit::Square(KitNumber* x) { Multiply(x, nullptr); }

// Exact squaring has no safer road; the careful squaring is the same operation.
void GmpKit::SquareCareful(KitNumber* x) { Multiply(x, nullptr); }

void GmpKit::SetMulByConst() { preparedConst_ = KitMulConst; }

// The working form already serves as multiplier, so a copy is enough.
void GmpKit::ForwardFft(const KitNumber* src, KitNumber* dst) { Copy(src, dst); }

void GmpKit::MulPretransformed(const KitNumber* src, KitNumber* dst) { Multiply(dst, src); }
