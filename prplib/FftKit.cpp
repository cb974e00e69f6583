// FftKit: the choice of road at set-up, and the FFT products with their checks and the exact
// fall-back.
#include "prplib/FftKit.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "foundation/OutputSink.h"
#include "prplib/FftShape.h"
#include "prplib/FftWisdom.h"
#include "prplib/MontgomeryReducer.h"
#include "prplib/ProthReducer.h"
#include "prplib/WrappedMontgomeryReducer.h"

namespace {

// The careful squaring's digits are this many bits smaller.
constexpr double kCarefulBits = 2.0;
// Products redone in a row that show a transform which cannot be trusted: a fault corrupts one
// product, a length too short for its digits every one.
constexpr uint32_t kRedosInARowToTell = 16;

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
    mpz_init(digitValue_);
}

FftKit::~FftKit() {
    Done();
    mpz_clear(minusInverse_);
    mpz_clear(product_);
    mpz_clear(low_);
    mpz_clear(q_);
    mpz_clear(result_);
    mpz_clear(digitValue_);
}

const char* FftKit::RoadName() const {
    switch (road_) {
        case Road::kProth: return "fft-proth";
        case Road::kWeighted: return "fft-ibdwt";
        case Road::kMontgomery: return "fft-montgomery-padded";
        case Road::kWrappedMontgomery: return "fft-montgomery";
        default: return "exact";
    }
}

uint32_t FftKit::CarefulLength() const {
    if (wrappedCareful_) return wrappedCareful_->Length();
    return careful_ ? careful_->Length() : weightedCareful_ ? weightedCareful_->Length() : 0;
}

unsigned FftKit::WordBits() const {
    if (weighted_) return static_cast<unsigned>(std::ceil(weighted_->BitsPerDigit()));
    if (wrapped_) return static_cast<unsigned>(std::ceil(wrapped_->BitsPerDigit()));
    return normal_ ? normal_->WordBits() : 0;
}

void FftKit::BeginSetup() {
    spectra_.clear();
    digits_.clear();
    spare_ = WeightedDigits{};
    road_ = Road::kExact;
    normal_.reset();
    careful_.reset();
    weighted_.reset();
    weightedCareful_.reset();
    normalConst_.reset();
    carefulConst_.reset();
    wrapped_.reset();
    wrappedCareful_.reset();
    redos_ = 0;
    redosInARow_ = 0;
    toldUntrusted_ = false;
    roundoffSeen_ = 0.0;
}

int FftKit::SetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProth) {
    BeginSetup();
    const int code = exact_.SetupKbnc(k, b, n, c, fftLen, preferProth);
    return code == 0 ? Refused(ChooseRoad(fftLen, false, preferProth)) : code;
}

int FftKit::SetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen) {
    BeginSetup();
    const int code = exact_.SetupGeneralMod(limbs, count, fftLen);
    return code == 0 ? Refused(ChooseRoad(fftLen, true, false)) : code;
}

int FftKit::Refused(int code) {
    if (code != 0) Done();
    return code;
}

bool FftKit::ChooseWeightedRoad(uint64_t k, uint32_t n, int c, size_t bits, uint32_t fftLen) {
    uint32_t length = 0, carefulLength = 0;
    const double kk = static_cast<double>(k);
    if (!ChooseWeightedLength(n, kk, KitBitAdjust, fftLen, length)) return false;
    // A large k costs the weighted transform more than it saves: then the zero-padded one.
    FftShape padded;
    const bool hasPadded = ChooseFftShape(bits, KitBitAdjust, 0, padded);
    if (hasPadded && padded.length <= length) return false;
    try {
        weighted_ = std::make_unique<WeightedMultiplier>(k, n, c, length);
        // A longer transform with smaller digits; without one the careful squaring is the
        // exact one.
        if (ChooseWeightedLength(n, kk, KitBitAdjust + kCarefulBits, length + 1, carefulLength))
            weightedCareful_ = std::make_unique<WeightedMultiplier>(k, n, c, carefulLength, false);
    } catch (const std::bad_alloc&) {
        weighted_.reset();
        weightedCareful_.reset();
        return false;
    }
    road_ = Road::kWeighted;
    // The description names the weighted length, and the zero-padded one it saves.
    KitFftEntry = length;
    KitAltFftEntry = hasPadded ? padded.length : 0;
    KitBitsPerWord = weighted_->BitsPerDigit();
    KitMaxSumDiff = kKitSumAllowancePerWord * length;
    KitProthReduction = false;
    KitGeneralMod = false;
    return true;
}

bool FftKit::ChooseWrappedMontgomeryRoad(uint32_t fftLen, bool general) {
    mpz_t n;
    mpz_init_set(n, exact_.Reducer()->Modulus());
    const uint32_t bits = WrappedMontgomeryReducer::ChooseBits(n);
    uint32_t length = 0, carefulLength = 0;
    FftShape padded;
    // A wrapped squaring costs about seven transforms of length L (four cyclic ones, three
    // negacyclic ones of L/2 complex points), the zero-padded road six of length L' for the
    // whole limbs of its power-of-two R; each at the length it would choose by itself (a
    // requested length only sets the least length of the road taken).
    bool chosen = bits && ChooseWeightedLength(bits, 1.0, KitBitAdjust, 0, length);
    const size_t paddedBits = (mpz_sizeinbase(n, 2) + 1 + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS * GMP_NUMB_BITS;
    if (chosen && ChooseFftShape(paddedBits, KitBitAdjust, 0, padded) &&
        7 * uint64_t{length} > 6 * uint64_t{padded.length})
        chosen = false;
    if (chosen && fftLen) chosen = ChooseWeightedLength(bits, 1.0, KitBitAdjust, fftLen, length);
    if (chosen) {
        try {
            auto reducer = std::make_unique<WrappedMontgomeryReducer>(n, bits);
            wrapped_ = std::make_unique<FftWrappedMontgomery>(n, reducer->MinusInverse(), bits, length, true);
            // A longer transform with smaller digits; without one the careful squaring is the
            // exact one.
            if (ChooseWeightedLength(bits, 1.0, KitBitAdjust + kCarefulBits, length + 1, carefulLength))
                wrappedCareful_ = std::make_unique<FftWrappedMontgomery>(n, reducer->MinusInverse(), bits,
                                                                         carefulLength, false);
            chosen = exact_.AdoptReducer(std::move(reducer));
        } catch (const std::bad_alloc&) {
            chosen = false;
        } catch (const std::invalid_argument&) {
            chosen = false;  // a length without the digit form: the padded road
        }
    }
    mpz_clear(n);
    if (!chosen) {
        wrapped_.reset();
        wrappedCareful_.reset();
        return false;
    }
    road_ = Road::kWrappedMontgomery;
    KitFftEntry = length;
    KitAltFftEntry = 0;
    KitBitsPerWord = wrapped_->BitsPerDigit();
    KitMaxSumDiff = kKitSumAllowancePerWord * length * (general ? KitSumDiffFactor : 1);
    if (!general) KitGeneralMod = true;  // k*b^n+c without the Proth form: general arithmetic
    return true;
}

int FftKit::ChooseRoad(uint32_t fftLen, bool general, bool preferProth) {
    FftPlanningScope planning;  // the set-up's plans share one exchange of FFTW's wisdom
    ModReducer* reducer = exact_.Reducer();
    if (!reducer) return 0;
    const size_t bits = mpz_sizeinbase(reducer->Modulus(), 2);
    auto* montgomery = dynamic_cast<MontgomeryReducer*>(reducer);
    if (montgomery && wrappedMontgomery_ && bits >= FftFromBits(FftRoad::kWrappedMontgomery) &&
        ChooseWrappedMontgomeryRoad(fftLen, general))
        return 0;
    Road road = Road::kExact;
    size_t operandBits = bits;
    if (auto* proth = dynamic_cast<ProthReducer*>(reducer)) {
        // k*2^m +- 1: the weighted product is k times the product modulo N, the working form
        // of the Proth reduction, with no reduction at all.
        const int64_t c = proth->C();
        if ((c == -1 || c == 1) && !preferProth && proth->Shift() <= UINT32_MAX &&
            bits >= FftFromBits(FftRoad::kWeighted) &&
            ChooseWeightedRoad(proth->K(), static_cast<uint32_t>(proth->Shift()), static_cast<int>(c), bits, fftLen))
            return 0;
        if (bits < FftFromBits(FftRoad::kProth)) return 0;
        road = Road::kProth;  // working values below N, products below N^2
    } else if (montgomery) {
        if (bits < FftFromBits(FftRoad::kMontgomery)) return 0;
        road = Road::kMontgomery;
        rBits_ = montgomery->WordLimbs() * GMP_NUMB_BITS;
        operandBits = rBits_;  // the quotient's products take operands below R
    } else {
        return 0;  // even modulus: the exact division road
    }
    FftShape shape, carefulShape;
    // Beyond every length: too large for the kit.
    if (!ChooseFftShape(operandBits, KitBitAdjust, fftLen, shape)) return kKitTooLarge;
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
        return 0;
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
    KitMaxSumDiff = kKitSumAllowancePerWord * shape.length * (general ? KitSumDiffFactor : 1);
    if (road == Road::kProth) {
        KitProthReduction = true;
    } else if (!general) {
        KitGeneralMod = true;  // k*b^n+c without the Proth form: general arithmetic
    }
    return 0;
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

mpz_ptr FftKit::Value(const KitNumber* x) {
    mpz_ptr value = exact_.WorkingValue(x);
    auto it = digits_.find(x);
    if (it == digits_.end()) return value;
    if (value && checkDigitForm_) ExpectSameValue(it->second, value);
    if (value) weighted_->FromDigits(it->second, value);
    digits_.erase(it);
    return value;
}

void FftKit::ExpectSameValue(const WeightedDigits& digits, const mpz_t value) {
    weighted_->FromDigits(digits, digitValue_);
    if (mpz_cmp(digitValue_, value) != 0) throw std::logic_error("a number's digit form and exact value disagree");
}

void FftKit::Copy(const KitNumber* src, KitNumber* dst) {
    if (src == dst) return;
    Value(src);
    Forget(dst);
    exact_.Copy(src, dst);
}

void FftKit::FromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst) {
    Forget(dst);
    exact_.FromBinary(limbs, count, dst);
}

size_t FftKit::ToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room) {
    Value(src);
    return exact_.ToBinary(src, limbs, room);
}

void FftKit::SetMulByConst() {
    preparedConst_ = KitMulConst;
    exact_.SetMulByConst();
}

FftConvolver& FftKit::Normal() const {
    if (weighted_) return *weighted_;
    return *normal_;
}

void FftKit::Square(KitNumber* x) { Multiply(x, nullptr, nullptr, false); }

void FftKit::SquareCareful(KitNumber* x) { Multiply(x, nullptr, nullptr, true); }

void FftKit::ForwardFft(const KitNumber* src, KitNumber* dst) {
    Copy(src, dst);
    mpz_ptr value = Value(dst);
    // The wrapped Montgomery road transforms each multiplier twice anyway, as each product
    // needs it: there is no one transform to keep.
    if (road_ == Road::kExact || road_ == Road::kWrappedMontgomery || !value) return;
    Normal().Transform(value, spectra_[dst]);
}

void FftKit::MulPretransformed(const KitNumber* src, KitNumber* dst) {
    const FftSpectrum* spectrum = nullptr;
    if (road_ != Road::kExact && road_ != Road::kWrappedMontgomery) {
        auto it = spectra_.find(src);
        if (it == spectra_.end()) {
            // A multiplier that never went through KitForwardFft: transform it now.
            mpz_ptr value = Value(src);
            if (!value) return;
            it = spectra_.emplace(src, FftSpectrum{}).first;
            Normal().Transform(value, it->second);
        }
        spectrum = &it->second;
    }
    Multiply(dst, src, spectrum, false);
}

void FftKit::NoteRedone(bool redone) {
    if (!redone) {
        redosInARow_ = 0;
        return;
    }
    ++redos_;
    if (++redosInARow_ < kRedosInARowToTell || toldUntrusted_) return;
    toldUntrusted_ = true;
    PrintError("Warning: the FFT's products of length %u cannot be trusted; each is done exactly, many times "
               "slower\n",
               static_cast<unsigned>(KitFftEntry));
}

void FftKit::NoteRoundoff(double roundoff) {
    if (roundoff > roundoffSeen_) roundoffSeen_ = roundoff;
    if (KitSquareMode & kKitModeRoundoff) MAXERR = std::fmax(MAXERR, roundoff);
}

void FftKit::NoteSums(const FftProductCheck& check) {
    if (check.illegalSum)
        KitErrorFlags |= kKitIllegalSum;
    else if (std::fabs(check.outputSum - check.inputSum) > KitMaxSumDiff + check.sumSlack)
        KitErrorFlags |= kKitSumsDiffer;
}

bool FftKit::MultiplyInDigits(KitNumber* x, const KitNumber* y, const FftSpectrum* ySpectrum) {
    const bool withConst = (KitSquareMode & kKitModeMulConst) != 0;
    const uint32_t constant = withConst ? preparedConst_ : 1;
    mpz_ptr a = exact_.WorkingValue(x);
    ModReducer* reducer = exact_.Reducer();
    if (!weighted_->KeepsDigits() || constant < 1 || constant > WeightedMultiplier::kLargestDigitConst || !a ||
        !reducer || (y && (!ySpectrum || !exact_.WorkingValue(y))))
        return false;
    auto it = digits_.find(x);
    try {
        if (it == digits_.end()) {
            it = digits_.emplace(x, WeightedDigits{}).first;
            weighted_->ToDigits(a, it->second);
            if (checkDigitForm_) ExpectSameValue(it->second, a);
        }
        FftProductCheck check;
        weighted_->MultiplyDigits(it->second, ySpectrum, constant, spare_, check);
        ForgetSpectrum(x);
        NoteRoundoff(check.roundoff);
        NoteSums(check);
        x->inputSum = check.inputSum;
        x->outputSum = check.outputSum;
        if (!check.carryFailed && !check.wrongOutput && !(check.roundoff > kFftTrustBound)) {
            std::swap(it->second, spare_);
            NoteRedone(false);
            if (checkDigitForm_) {
                // Every working value is current in this mode, y's too.
                reducer->MulMod(a, a, y ? exact_.WorkingValue(y) : a);
                if (withConst) reducer->MulSmall(a, preparedConst_);
                ExpectSameValue(it->second, a);
            }
            return true;
        }
    } catch (const std::bad_alloc&) {
        // No room for the digits: the integer road needs less.
        if (it != digits_.end() && it->second.data.size() == 0) digits_.erase(it);
        return false;
    }
    // The product cannot be trusted: the exact one, from the input kept, replaces it.
    NoteRedone(true);
    Value(x);
    mpz_ptr b = y ? Value(y) : a;
    reducer->MulMod(a, a, b);
    if (withConst) reducer->MulSmall(a, preparedConst_);
    return true;
}

void FftKit::Multiply(KitNumber* x, const KitNumber* y, const FftSpectrum* ySpectrum, bool careful) {
    if (road_ == Road::kWeighted && !careful && MultiplyInDigits(x, y, ySpectrum)) return;
    mpz_ptr a = Value(x);
    mpz_ptr b = y ? Value(y) : a;
    ModReducer* reducer = exact_.Reducer();
    if (!a || !b || !reducer) return;
    bool exact = road_ == Road::kExact || (careful && !HasCareful());
    if (!exact) {
        FftProductCheck worst;
        const bool carried = FftMulMod(result_, a, b, ySpectrum, careful, worst);
        NoteRoundoff(worst.roundoff);
        x->inputSum = worst.inputSum;
        x->outputSum = worst.outputSum;
        if (carried && !(worst.roundoff > kFftTrustBound)) {
            mpz_swap(a, result_);
        } else {
            exact = true;  // the FFT's product cannot be trusted: the exact one replaces it
        }
        NoteRedone(exact);
    } else {
        x->inputSum = 0.0;
        x->outputSum = 0.0;
    }
    // After the product: y may be x, and its transform was still needed.
    ForgetSpectrum(x);
    if (exact) reducer->MulMod(a, a, b);
    if (KitSquareMode & kKitModeMulConst) reducer->MulSmall(a, preparedConst_);
}

bool FftKit::Product(mpz_t out, const mpz_t a, const mpz_t b, const FftSpectrum* bSpectrum, FftConvolver& m,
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
    NoteSums(check);
    return !check.carryFailed && !check.wrongOutput;
}

bool FftKit::FftMulMod(mpz_t w, const mpz_t a, const mpz_t b, const FftSpectrum* bSpectrum, bool careful,
                       FftProductCheck& worst) {
    // A spectrum belongs to the normal transform; the careful one transforms b afresh.
    if (careful) bSpectrum = nullptr;
    if (road_ == Road::kWeighted)
        return Product(w, a, b, bSpectrum, careful ? *weightedCareful_ : *weighted_, worst, true);
    if (road_ == Road::kWrappedMontgomery) {
        FftProductCheck checks[FftWrappedMontgomery::kProducts];
        const bool carried = (careful ? *wrappedCareful_ : *wrapped_).MulMod(w, a, b, checks);
        worst.inputSum = checks[0].inputSum;
        worst.outputSum = checks[0].outputSum;
        for (const FftProductCheck& check : checks) {
            worst.roundoff = std::fmax(worst.roundoff, check.roundoff);
            NoteSums(check);
        }
        return carried;
    }
    FftMultiplier& m = careful ? *careful_ : *normal_;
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
    // q was chosen so that R divides T + q*N: bits left below R mean a wrong product.
    if (mpz_sgn(low_) != 0 && mpz_scan1(low_, 0) < rBits_) return false;
    mpz_tdiv_q_2exp(w, low_, rBits_);
    if (mpz_cmp(w, reducer->Modulus()) >= 0) mpz_sub(w, w, reducer->Modulus());
    // Right products leave w below 2N; anything else is a wrong product that rounded well.
    return mpz_cmp(w, reducer->Modulus()) < 0;
}
