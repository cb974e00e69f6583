// The kit the library runs on: products by floating-point FFT (FftMultiplier) with the
// reductions of the exact kit, which it builds on. Numbers of k*2^m+c with small k and c take
// the Proth reduction of the zero-padded product, except k*2^m +- 1 with k small, whose
// products are weighted (nega)cyclic ones of half the length with no reduction at all (unless the
// caller prefers the Proth reduction); other odd moduli a Montgomery reduction with
// R = 2^K - 1, whose products are weighted ones modulo 2^K -+ 1 (FftWrappedMontgomery),
// or, for the rare N that shares a factor with every such R tried, with a power-of-two R
// and three zero-padded products; their constants are transformed once at set-up.
// Moduli below the size from which their road wins (FftRoadRule.h), even moduli and numbers
// beyond the largest length stay on the exact kit, which is faster there or the only road.
//
// On the weighted road a number squared (or multiplied by a transformed multiplier) stays in
// the transform's digit form between products, and becomes an integer again only when it is
// read, copied, transformed as a multiplier or taken by the careful or the exact road.
//
// No product is handed back on trust alone: one whose round-off exceeds kFftTrustBound, or
// whose carries come out impossible, is done again exactly. KitSquareMode's round-off bit puts
// the round-off seen into MAXERR, so the engine's check sees it, and every product sets
// KitErrorFlags from its sum check (the product of the operands' digit sums against the sum
// of the convolution's outputs). The careful squaring uses a larger transform with two bits
// fewer per digit (the weighted road: two bits fewer on average).
#pragma once
#include <memory>
#include <optional>
#include <unordered_map>

#include "prplib/FftWeighted.h"
#include "prplib/FftMultiplier.h"
#include "prplib/FftWrappedMontgomery.h"
#include "prplib/FftRoadRule.h"
#include "prplib/GmpKit.h"
#include "prplib/Kit.h"

// Products with a larger round-off are redone exactly; the engine's own limit is 0.4.
inline constexpr double kFftTrustBound = 0.3;

class FftKit final : public KitBackend {
public:
    FftKit();
    ~FftKit() override;

    int SetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProth) override;
    int SetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen) override;
    void Done() override;
    KitNumber* Alloc() override;
    void Free(KitNumber* x) override;
    void Copy(const KitNumber* src, KitNumber* dst) override;
    void FromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst) override;
    size_t ToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room) override;
    void Square(KitNumber* x) override;
    void SquareCareful(KitNumber* x) override;
    void SetMulByConst() override;
    void ForwardFft(const KitNumber* src, KitNumber* dst) override;
    void MulPretransformed(const KitNumber* src, KitNumber* dst) override;

    // From the next set-up on, every road from moduli of this many bits on, in place of the
    // measured rule (for tests and benchmarks); UseRoadRule goes back to the rule.
    void SetFftFromBits(size_t bits) { fftFromBits_ = bits; }
    void UseRoadRule() { fftFromBits_.reset(); }
    size_t FftFromBits(FftRoad road) const { return fftFromBits_ ? *fftFromBits_ : FftRoadFromBits(road); }
    // Off: odd general moduli take the three zero-padded products even where R = 2^K - 1
    // serves, from the next set-up on (to measure one road against the other).
    void SetWrappedMontgomery(bool on) { wrappedMontgomery_ = on; }

    // Debug mode (off by default; tests): on the weighted road a number kept in digit form has
    // its value in two places, the digits and the exact kit's working value, which is stale
    // meanwhile. In this mode the working value is kept current beside the digits by exact
    // products, and every product in digit form and every return to an integer compares the
    // two; a disagreement throws std::logic_error.
    void SetCheckDigitForm(bool on) { checkDigitForm_ = on; }

    // "exact", "fft-proth", "fft-ibdwt", "fft-montgomery" (R = 2^K - 1) or
    // "fft-montgomery-padded" (R a power of two): the road of the set-up.
    const char* RoadName() const;
    // Shape of the normal and the careful products (0 on the exact road).
    uint32_t CarefulLength() const;
    // Bits a digit (the largest digit's on the weighted road).
    unsigned WordBits() const;
    // Products redone exactly since the set-up because the FFT's could not be trusted.
    uint64_t ExactRedos() const { return redos_; }
    // Largest round-off of any FFT product since the set-up, whatever KitSquareMode said.
    double RoundoffSeen() const { return roundoffSeen_; }

private:
    enum class Road { kExact, kProth, kWeighted, kMontgomery, kWrappedMontgomery };
    struct Constants;  // the Montgomery constants transformed for one multiplier

    void BeginSetup();
    // After the exact kit's set-up: the FFT road, when one applies; kKitTooLarge when the
    // road the number takes has no length that holds it.
    int ChooseRoad(uint32_t fftLen, bool general, bool preferProth);
    // The weighted road modulo k*2^n + c (c = -1 or +1, `bits` bits); false when no length
    // holds it, when it would not be shorter than the zero-padded one, or when memory runs out.
    // A set-up's code; a refused set-up is released.
    int Refused(int code);
    bool ChooseWeightedRoad(uint64_t k, uint32_t n, int c, size_t bits, uint32_t fftLen);
    // The Montgomery road with R = 2^K - 1 for an odd general modulus; false when no R tried
    // serves it, when the road would move more data than the three zero-padded products, or
    // when memory runs out.
    bool ChooseWrappedMontgomeryRoad(uint32_t fftLen, bool general);
    bool HasCareful() const { return careful_ || weightedCareful_ || wrappedCareful_; }
    // x = x*y (x*x without y) under KitSquareMode; ySpectrum: y's transform, when it has one.
    void Multiply(KitNumber* x, const KitNumber* y, const FftSpectrum* ySpectrum, bool careful);
    // w = working form of a*b modulo N on the FFT road; false when a product failed its carry.
    bool FftMulMod(mpz_t w, const mpz_t a, const mpz_t b, const FftSpectrum* bSpectrum, bool careful,
                   FftProductCheck& worst);
    // x = x*x (ySpectrum null) or x*y on the weighted road, x kept in digit form; false where
    // that form does not take the product.
    bool MultiplyInDigits(KitNumber* x, const KitNumber* y, const FftSpectrum* ySpectrum);
    // x's working value, brought back from digit form when x is kept so (null for a number
    // not of this set-up).
    mpz_ptr Value(const KitNumber* x);
    // Debug mode: digits whose value is not `value` throw.
    void ExpectSameValue(const WeightedDigits& digits, const mpz_t value);
    // After each FFT product: redone or trusted. Products redone one after another mean a
    // transform that cannot be trusted at all, which the output sink hears of once a set-up:
    // with error checks off nothing else would tell why the test runs many times slower.
    void NoteRedone(bool redone);
    // The round-off of a product into RoundoffSeen and, when the mode asks, MAXERR.
    void NoteRoundoff(double roundoff);
    // A product's sum check into KitErrorFlags.
    static void NoteSums(const FftProductCheck& check);
    // One product, its check folded into worst and its sums into the error flags.
    bool Product(mpz_t out, const mpz_t a, const mpz_t b, const FftSpectrum* bSpectrum, FftConvolver& m,
                 FftProductCheck& worst, bool first);
    // The convolver of the road's normal products.
    FftConvolver& Normal() const;
    // x's value changes: its transform (and digit form) no longer hold it.
    void ForgetSpectrum(const KitNumber* x) { spectra_.erase(x); }
    void Forget(const KitNumber* x) {
        spectra_.erase(x);
        digits_.erase(x);
    }

    GmpKit exact_;
    Road road_ = Road::kExact;
    std::optional<size_t> fftFromBits_;
    std::unique_ptr<FftMultiplier> normal_, careful_;
    std::unique_ptr<WeightedMultiplier> weighted_, weightedCareful_;
    std::unique_ptr<Constants> normalConst_, carefulConst_;
    std::unique_ptr<FftWrappedMontgomery> wrapped_, wrappedCareful_;
    bool wrappedMontgomery_ = true;
    std::unordered_map<const KitNumber*, FftSpectrum> spectra_;
    // Numbers kept in digit form; their exact kit's working values are stale meanwhile.
    std::unordered_map<const KitNumber*, WeightedDigits> digits_;
    WeightedDigits spare_;  // where each product in digit form is written
    uint32_t preparedConst_ = 1;
    uint64_t redos_ = 0;
    uint32_t redosInARow_ = 0;
    bool checkDigitForm_ = false;
    bool toldUntrusted_ = false;
    double roundoffSeen_ = 0.0;
    size_t rBits_ = 0;  // Montgomery R = 2^rBits_
    mpz_t minusInverse_, product_, low_, q_, result_, digitValue_;
};
