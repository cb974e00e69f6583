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
    mpz_init(cyclic_);
}

FftKit::~FftKit() {
    Done();
    mpz_clear(minusInverse_);
    mpz_clear(product_);
    mpz_clear(low_);
    mpz_clear(q_);
    mpz_clear(result_);
    mpz_clear(cyclic_);
}

const char* FftKit::RoadName() const {
    switch (road_) {
        case Road::kProth: return "fft-proth";
        case Road::kMontgomery: return "fft-montgomery";
        default: return "exact";
    }
}

uint32_t FftKit::CyclicLength() const { return halfCyclic_ ? halfCyclic_->Length() : 0; }

uint32_t FftKit::CarefulLength() const { return careful_ ? careful_->Length() : 0; }

unsigned FftKit::WordBits() const { return normal_ ? normal_->WordBits() : 0; }

void FftKit::BeginSetup() {
    spectra_.clear();
    road_ = Road::kExact;
    normal_.reset();
    careful_.reset();
    halfCyclic_.reset();
    modulusCyclic_ = FftSpectrum{};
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
            careful_ = std::make_unique<FftMultiplier>(carefulShape.length, carefulShape.wordBits, false,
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
        // M = (L/2)*w holds R and N; the half length must suit the transform as L does.
        const uint32_t half = shape.length / 2;
        if (half % 4 == 0 && static_cast<size_t>(half) * shape.wordBits > rBits_) {
            halfCyclic_ = std::make_unique<FftMultiplier>(half, shape.wordBits, true);
            halfCyclic_->Transform(reducer->Modulus(), modulusCyclic_);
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
    if (!careful && halfCyclic_) return MontgomeryHalf(w, a, b, bSpectrum, worst);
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

bool FftKit::MontgomeryHalf(mpz_t w, const mpz_t a, const mpz_t b, const FftSpectrum* bSpectrum,
                            FftProductCheck& worst) {
    // T = a*b = Th*R + Tl, q = Tl*(-1/N) mod R, and q*N = H*R + L with L = -Tl mod R, so
    // (T + q*N)/R = Th + H + (Tl != 0). H < N < 2^M - 1 follows from q*N modulo 2^M - 1:
    // H = (q*N - L) / R = (q*N - L) * 2^(M - r) modulo 2^M - 1.
    FftMultiplier& m = *normal_;
    const Constants& k = *normalConst_;
    const size_t bitsM = halfCyclic_->MaxOperandBits();
    const mpz_ptr modulus = const_cast<mpz_ptr>(exact_.Reducer()->Modulus());
    if (!Product(product_, a, b, bSpectrum, m, worst, true)) return false;
    mpz_tdiv_r_2exp(low_, product_, rBits_);
    const bool lowNonZero = mpz_sgn(low_) != 0;
    if (!Product(q_, low_, low_, &k.minusInverse, m, worst, false)) return false;
    mpz_tdiv_r_2exp(q_, q_, rBits_);
    if (!Product(cyclic_, q_, q_, &modulusCyclic_, *halfCyclic_, worst, false)) return false;
    // L = R - Tl (0 when Tl is 0), into low_.
    if (lowNonZero) {
        mpz_ui_sub(low_, 0, low_);
        mpz_set_ui(q_, 0);  // q_ is free now: R
        mpz_setbit(q_, rBits_);
        mpz_add(low_, low_, q_);
    }
    mpz_sub(cyclic_, cyclic_, low_);
    // cyclic_ modulo 2^M - 1, then times 2^(M - r): a rotation within M bits.
    mpz_set_ui(q_, 0);
    mpz_setbit(q_, bitsM);
    mpz_sub_ui(q_, q_, 1);  // 2^M - 1
    // cyclic_ lies within a few times 2^M of [0, 2^M - 1): folding the bits above M down
    // (2^M = 1) and adding 2^M - 1 while negative is cheaper than a division.
    while (mpz_sgn(cyclic_) < 0) mpz_add(cyclic_, cyclic_, q_);
    while (mpz_sizeinbase(cyclic_, 2) > bitsM) {
        mpz_tdiv_q_2exp(low_, cyclic_, bitsM);
        mpz_tdiv_r_2exp(cyclic_, cyclic_, bitsM);
        mpz_add(cyclic_, cyclic_, low_);
    }
    const size_t shift = bitsM - rBits_;
    mpz_tdiv_q_2exp(low_, cyclic_, bitsM - shift);  // the bits that wrap round
    mpz_tdiv_r_2exp(cyclic_, cyclic_, bitsM - shift);
    mpz_mul_2exp(cyclic_, cyclic_, shift);
    mpz_ior(cyclic_, cyclic_, low_);
    if (mpz_cmp(cyclic_, q_) == 0) mpz_set_ui(cyclic_, 0);
    // A right H is below N; anything else came from a wrong product that rounded well.
    if (mpz_cmp(cyclic_, modulus) >= 0) return false;
    mpz_tdiv_q_2exp(w, product_, rBits_);
    mpz_add(w, w, cyclic_);
    if (lowNonZero) mpz_add_ui(w, w, 1);
    if (mpz_cmp(w, modulus) >= 0) mpz_sub(w, w, modulus);
    return mpz_cmp(w, modulus) < 0;
}
