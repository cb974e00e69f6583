// FftKit: the choice of road at set-up, and the FFT products with their checks and the exact
// fall-back.
#include "prplib/FftKit.h"

#include <cmath>
#include <new>

#include "prplib/FftShape.h"
#include "prplib/MontgomeryReducer.h"
#include "prplib/ProthReducer.h"

namespace {

constexpr double kSumAllowancePerWord = 64.0;
// The careful squaring's digits are this many bits smaller.
constexpr double kCarefulBits = 2.0;

}  // namespace

struct FftKit::Constants {
    FftSpectrum minusInverse;  // -1/N mod R
    FftSpectrum modulus;       // N
};

FftKit::FftKit() {
    mpz_init(minusInverse_);
    mpz_init(product_);
    mpz_init(low_);
    mpz_init(q_);
    mpz_init(result_);
}

FftKit::~FftKit() {
    Done();
    mpz_clear(minusInverse_);
    mpz_clear(product_);
    mpz_clear(low_);
    mpz_clear(q_);
    mpz_clear(result_);
}

const char* FftKit::RoadName() const {
    switch (road_) {
        case Road::kProth: return "fft-proth";
        case Road::kMontgomery: return "fft-montgomery";
        default: return "exact";
    }
}

uint32_t FftKit::CarefulLength() const { return careful_ ? careful_->Length() : 0; }

unsigned FftKit::WordBits() const { return normal_ ? normal_->WordBits() : 0; }

void FftKit::BeginSetup() {
    spectra_.clear();
    road_ = Road::kExact;
    normal_.reset();
    careful_.reset();
    normalConst_.reset();
    carefulConst_.reset();
    redos_ = 0;
    roundoffSeen_ = 0.0;
}

int FftKit::SetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProth) {
    BeginSetup();
    const int code = exact_.SetupKbnc(k, b, n, c, fftLen, preferProth);
    if (code == 0) ChooseRoad(fftLen, false);
    return code;
}

int FftKit::SetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen) {
    BeginSetup();
    const int code = exact_.SetupGeneralMod(limbs, count, fftLen);
    if (code == 0) ChooseRoad(fftLen, true);
    return code;
}

void FftKit::ChooseRoad(uint32_t fftLen, bool general) {
    ModReducer* reducer = exact_.Reducer();
    if (!reducer) return;
    const size_t bits = mpz_sizeinbase(reducer->Modulus(), 2);
    if (bits < fftFromBits_) return;
    Road road = Road::kExact;
    size_t operandBits = bits;
    auto* montgomery = dynamic_cast<MontgomeryReducer*>(reducer);
    if (dynamic_cast<ProthReducer*>(reducer)) {
        road = Road::kProth;  // working values below N, products below N^2
    } else if (montgomery) {
        if (bits < fftFromBits_ * 5 / 2) return;
        road = Road::kMontgomery;
        rBits_ = montgomery->WordLimbs() * GMP_NUMB_BITS;
        operandBits = rBits_;  // the quotient's products take operands below R
    } else {
        return;  // even modulus: the exact division road
    }
    FftShape shape, carefulShape;
    if (!ChooseFftShape(operandBits, KitBitAdjust, fftLen, shape)) return;  // beyond every length
    try {
        normal_ = std::make_unique<FftMultiplier>(shape.length, shape.wordBits);
        // Without a larger length the careful squaring is the exact one.
        if (ChooseFftShape(operandBits, KitBitAdjust + kCarefulBits, shape.length, carefulShape))
            careful_ = std::make_unique<FftMultiplier>(carefulShape.length, carefulShape.wordBits,
                                                       false);  // some 60 squarings a test
    } catch (const std::bad_alloc&) {
        // No room for the transforms: the exact kit needs far less.
        normal_.reset();
        careful_.reset();
        return;
    }
    road_ = road;

    if (road == Road::kMontgomery) {
        mpz_t r;
        mpz_init(r);
        mpz_setbit(r, rBits_);
        mpz_invert(minusInverse_, reducer->Modulus(), r);  // N is odd: the inverse exists
        mpz_sub(minusInverse_, r, minusInverse_);
        mpz_clear(r);
        normalConst_ = std::make_unique<Constants>();
        normal_->Transform(minusInverse_, normalConst_->minusInverse);
        normal_->Transform(reducer->Modulus(), normalConst_->modulus);
        if (careful_) {
            carefulConst_ = std::make_unique<Constants>();
            careful_->Transform(minusInverse_, carefulConst_->minusInverse);
            careful_->Transform(reducer->Modulus(), carefulConst_->modulus);
        }
    }

    // What the description names is the transform really used.
    KitFftEntry = shape.length;
    KitAltFftEntry = 0;
    KitBitsPerWord = shape.wordBits;
    KitMaxSumDiff = kSumAllowancePerWord * shape.length * (general ? KitSumDiffFactor : 1);
    if (road == Road::kProth) {
        KitProthReduction = true;
    } else if (!general) {
        KitGeneralMod = true;  // k*b^n+c without the Proth form: general arithmetic
    }
}

void FftKit::Done() {
    BeginSetup();
    exact_.Done();
}

KitNumber* FftKit::Alloc() { return exact_.Alloc(); }

void FftKit::Free(KitNumber* x) {
    Forget(x);
    exact_.Free(x);
}

void FftKit::Copy(const KitNumber* src, KitNumber* dst) {
    if (src != dst) Forget(dst);
    exact_.Copy(src, dst);
}

void FftKit::FromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst) {
    Forget(dst);
    exact_.FromBinary(limbs, count, dst);
}

size_t FftKit::ToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room) {
    return exact_.ToBinary(src, limbs, room);
}

void FftKit::SetMulByConst() {
    preparedConst_ = KitMulConst;
    exact_.SetMulByConst();
}

void FftKit::Square(KitNumber* x) { Multiply(x, nullptr, nullptr, false); }

void FftKit::SquareCareful(KitNumber* x) { Multiply(x, nullptr, nullptr, true); }

void FftKit::ForwardFft(const KitNumber* src, KitNumber* dst) {
    Copy(src, dst);
    mpz_ptr value = exact_.WorkingValue(dst);
    if (road_ == Road::kExact || !value) return;
    normal_->Transform(value, spectra_[dst]);
}

void FftKit::MulPretransformed(const KitNumber* src, KitNumber* dst) {
    const FftSpectrum* spectrum = nullptr;
    if (road_ != Road::kExact) {
        auto it = spectra_.find(src);
        if (it == spectra_.end()) {
            // A multiplier that never went through KitForwardFft: transform it now.
            mpz_ptr value = exact_.WorkingValue(src);
            if (!value) return;
            it = spectra_.emplace(src, FftSpectrum{}).first;
            normal_->Transform(value, it->second);
        }
        spectrum = &it->second;
    }
    Multiply(dst, src, spectrum, false);
}

void FftKit::Multiply(KitNumber* x, const KitNumber* y, const FftSpectrum* ySpectrum, bool careful) {
    mpz_ptr a = exact_.WorkingValue(x);
    mpz_ptr b = y ? exact_.WorkingValue(y) : a;
    ModReducer* reducer = exact_.Reducer();
    if (!a || !b || !reducer) return;
    Forget(x);
    bool exact = road_ == Road::kExact || (careful && !careful_);
    if (!exact) {
        FftProductCheck worst;
        const bool carried = FftMulMod(result_, a, b, ySpectrum, careful, worst);
        if (worst.roundoff > roundoffSeen_) roundoffSeen_ = worst.roundoff;
        if (KitSquareMode & kKitModeRoundoff) MAXERR = std::fmax(MAXERR, worst.roundoff);
        x->inputSum = worst.inputSum;
        x->outputSum = worst.outputSum;
        if (carried && !(worst.roundoff > kFftTrustBound)) {
            mpz_swap(a, result_);
        } else {
            exact = true;  // the FFT's product cannot be trusted: the exact one replaces it
            ++redos_;
        }
    } else {
        x->inputSum = 0.0;
        x->outputSum = 0.0;
    }
    if (exact) reducer->MulMod(a, a, b);
    if (KitSquareMode & kKitModeMulConst) reducer->MulSmall(a, preparedConst_);
}

bool FftKit::Product(mpz_t out, const mpz_t a, const mpz_t b, const FftSpectrum* bSpectrum, FftMultiplier& m,
                     FftProductCheck& worst, bool first) {
    FftProductCheck check;
    if (bSpectrum)
        m.Multiply(out, a, *bSpectrum, check);
    else if (a == b)
        m.Square(out, a, check);
    else {
        FftSpectrum spectrum;
        m.Transform(b, spectrum);
        m.Multiply(out, a, spectrum, check);
    }
    if (first) {
        worst.inputSum = check.inputSum;
        worst.outputSum = check.outputSum;
    }
    if (check.roundoff > worst.roundoff) worst.roundoff = check.roundoff;
    if (check.illegalSum)
        KitErrorFlags |= kKitIllegalSum;
    else if (std::fabs(check.outputSum - check.inputSum) > KitMaxSumDiff + check.sumSlack)
        KitErrorFlags |= kKitSumsDiffer;
    return !check.carryFailed;
}

bool FftKit::FftMulMod(mpz_t w, const mpz_t a, const mpz_t b, const FftSpectrum* bSpectrum, bool careful,
                       FftProductCheck& worst) {
    FftMultiplier& m = careful ? *careful_ : *normal_;
    // A spectrum belongs to the normal transform; the careful one transforms b afresh.
    if (careful) bSpectrum = nullptr;
    if (!Product(product_, a, b, bSpectrum, m, worst, true)) return false;
    ModReducer* reducer = exact_.Reducer();
    if (road_ == Road::kProth) {
        static_cast<ProthReducer*>(reducer)->TimesK(w, product_);
        return true;
    }
    // Montgomery: w = (T + q*N) / R with q = (T mod R) * (-1/N) mod R.
    const Constants& k = careful ? *carefulConst_ : *normalConst_;
    mpz_tdiv_r_2exp(low_, product_, rBits_);
    if (!Product(q_, low_, low_, &k.minusInverse, m, worst, false)) return false;
    mpz_tdiv_r_2exp(q_, q_, rBits_);
    if (!Product(low_, q_, q_, &k.modulus, m, worst, false)) return false;
    mpz_add(low_, low_, product_);
    mpz_tdiv_q_2exp(w, low_, rBits_);
    if (mpz_cmp(w, reducer->Modulus()) >= 0) mpz_sub(w, w, reducer->Modulus());
    // Right products leave w below 2N; anything else is a wrong product that rounded well.
    return mpz_cmp(w, reducer->Modulus()) < 0;
}
