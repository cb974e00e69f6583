// Products modulo N = k*2^n + c, c = -1 or +1, small k (k = 1: 2^n - 1, 2^n + 1), by an
// irrational-base discrete weighted transform. With n' = n + log2(k), so that 2^n' = k*2^n,
// the L digits of a number start at bits p_j = ceil(n'j/L) and digit j is scaled by
// 2^(p_j - n'j/L). The weights make the wrapped part of a length-L convolution come out
// divided by 2^n' = k*2^n = -c (mod N): for c = -1 a cyclic convolution (a real transform of
// length L) is then the product modulo N itself, for c = +1 a negacyclic one, done as a
// right-angle convolution (digits j and j + L/2 as one complex point, twisted by e^(i*pi*j/L),
// in a complex transform of L/2 points). Either way the transform is half the length of a
// zero-padded one and no reduction follows.
// The wrapped outputs are multiples of 1/k, so the products are taken times k: a product of
// a and b comes out as k*a*b mod N, which is what the Proth reduction's working form
// (x/k mod N) needs. The carry out of the top digit, worth 2^p_L = 2^t * 2^n, folds back by
// C*2^t = q*k + r: r at bit n, and -c*q (k*2^n = -c) at bit 0.
//
// The checks are those of every FftConvolver: the round-off of the unweighted outputs, and
// the sum check on the transformed data, where the sum of a cyclic convolution's outputs
// equals the product of its operands' sums.
//
// A number squared again and again need not go back to an integer in between: kept as
// WeightedDigits, the transform's own input, each product's outputs are rounded, carried and
// weighted again in one pass straight into the next product's input (FftWeightedDigits.cpp).
#pragma once
#include <gmp.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "prplib/FftConvolver.h"

// A number in the form the weighted transform reads: weighted balanced digits, for c = +1
// twisted into the complex points of the right-angle convolution (length doubles either way),
// with the sum of what is transformed. Its value is that of its digits, congruent to the
// number modulo N but not reduced.
struct WeightedDigits {
    FftRealBuffer data;
    std::complex<double> sum;
    uint64_t image = 0;  // the digits' image for the exact check
};

class WeightedMultiplier final : public FftConvolver {
public:
    // k >= 1 small (its bits cost capacity twice: in n' and in the products taken times k);
    // c = -1 or +1; 4 <= length <= n, length a multiple of 4; measured: the transforms are
    // worth measured plans. Operands are below N; results are reduced into [0, N).
    WeightedMultiplier(uint64_t k, uint32_t n, int c, uint32_t length, bool measured = true);
    ~WeightedMultiplier() override;

    // Average bits a digit: n' / length.
    double BitsPerDigit() const { return bitsPerDigit_; }
    const mpz_t& Modulus() const { return modulus_; }

    // Whether products can stay in digit form: the carry out of the top digit must fold into
    // the top digit and the digits' starts (their first few digits fixed up after the pass).
    bool KeepsDigits() const { return keepsDigits_; }
    // The largest constant a product in digit form multiplies by on its way.
    static constexpr uint32_t kLargestDigitConst = 1024;
    // out = the digits of a (below N). With alsoAt (the Image() of another multiplier of the
    // same n, length and weights, which takes these digits as FftDigits), the digits' image
    // there, for its exact check, taken in the same pass; 0 with the check off.
    void ToDigits(const mpz_t a, WeightedDigits& out);
    uint64_t ToDigits(const mpz_t a, WeightedDigits& out, const FftImage& alsoAt);
    // out = the residue in [0, N) of in's value.
    void FromDigits(const WeightedDigits& in, mpz_t out);
    // out = in*in (b null) or in*b, times mulConst (1 to kLargestDigitConst), as digits; in is
    // left as it was, so that a product that fails its checks can be done again from it.
    // writtenAt: the image out.image is taken at, when out goes to another multiplier's
    // products (its Image()); this multiplier's own by default.
    void MultiplyDigits(const WeightedDigits& in, const FftSpectrum* b, uint32_t mulConst, WeightedDigits& out,
                        FftProductCheck& check, const FftImage* writtenAt = nullptr);
    // The point and prime of this multiplier's exact check.
    const FftImage& Image() const { return image_; }

private:
    // What the pass that ends a product in digit form needs of each complex point j < L/2,
    // in pairs whose lanes are digit j and digit j + L/2 ("low" and "high"). Negacyclic: the
    // outputs (re, im) give the digits as re * fromRe + im * fromIm, and the digits give the
    // point back as low * backLow + high * backHigh (the twist and the weights folded in).
    // Cyclic: the outputs j and j + L/2 give them as outputs * fromRe, back as digits * backLow.
    struct PointFactors {
        double fromRe[2], fromIm[2], backLow[2], backHigh[2];
        double down[2], up[2];  // 2^-bits and 2^bits of the two digits
    };
    void PrepareDigitForm();
    void PreparePointFactors();
    // The carry pass of MultiplyDigits into out, from real_ (c = -1) or bins_ (c = +1).
    // Inlined into its callers, so that the one built for wide processors compiles it all so.
    template <bool kNegacyclic, uint32_t kRanges, int kConst, bool kImage>
    [[gnu::always_inline]] inline void CarryDigits(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check);
    // The pass built for processors with AVX-512: twice the registers, so that the carries
    // and the images' runs stay in them, and three-operand forms.
    template <bool kNegacyclic, uint32_t kRanges, int kConst, bool kImage>
    [[gnu::target("avx512f,avx512vl,avx512dq")]] void CarryDigitsWide(uint32_t mulConst, WeightedDigits& out,
                                                                       FftProductCheck& check);
    template <bool kNegacyclic, int kConst, bool kImage>
    void CarryConst(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check);
    void CarryDispatch(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check);
    template <bool kNegacyclic, bool kImage>
    void CarryRanges(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check);
    // x, L weighted digits, into L/2 twisted complex points; returns their sum.
    std::complex<double> TwistInto(const double* x, fftw_complex* points) const;

    // Weighted balanced digits (the top one left unbalanced: its carry would be worth 2^p_L).
    double LoadDigits(const mpz_t a) override;
    // Carries, the fold of the top carry, and the residue.
    void Carry(mpz_t out, FftProductCheck& check) override;
    // For c = +1: the right-angle twist around the complex transform.
    std::complex<double> Forward(double digitSum, fftw_complex* bins) override;
    void Inverse() override;

    uint64_t k_;
    uint32_t n_;
    int c_;
    uint32_t top_;  // p_L - n: the bits of the top beyond 2^n
    double bitsPerDigit_;
    std::vector<uint8_t> bits_;     // bits of each digit
    std::vector<double> weight_;    // 2^(p_j - n'j/L)
    std::vector<double> unweights_; // k / (L * weight)
    std::vector<std::complex<double>> twist_;  // e^(i*pi*j/L), j < L/2, for c = +1
    std::vector<uint64_t> padded_;  // an operand's limbs and zeros behind them
    mpz_t modulus_;                 // k*2^n + c
    mpz_t fold_;

    // The digit form: the pass runs `ranges_` stretches of L/2 / ranges_ points side by side,
    // each carrying a chain through its low digits and one through its high digits, so that
    // no chain waits on another; the carries out of each stretch go into the first digits of
    // the next afterwards.
    bool keepsDigits_ = false;
    uint32_t ranges_ = 1;
    uint32_t headDigits_ = 1;     // digits of a stretch's start that take the carry in
    uint64_t outputsImage_ = 0;   // the last pass's rounded outputs' image
    // LoadDigits' second image: where, what, and the digits shifted as the pass keeps them.
    const FftImage* alsoAt_ = nullptr;
    uint64_t alsoImage_ = 0;
    std::vector<double> shiftedDigits_;
    const FftImage* writtenImage_ = nullptr;  // MultiplyDigits' writtenAt
    uint32_t topShift_ = 0;       // bit n in the top digit
    unsigned widestBits_ = 0;     // bits of the largest digit
    double smallestDown_ = 1.0;   // 2^-bits of the smallest
    std::vector<PointFactors> points_;
};
