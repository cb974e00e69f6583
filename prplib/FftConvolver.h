// What the FFT kit's two kinds of product share: a real cyclic convolution over FFTW of one
// operand's digits with another's (or with themselves), and the rounding of its outputs with
// the checks every product reports. How the digits are cut and weighted, and how the rounded
// outputs are carried back into an integer, is the kind's own.
#pragma once
#include <gmp.h>

#include <cstddef>
#include <complex>
#include <cstdint>
#include <vector>

#include "prplib/FftBuffer.h"
#include "prplib/FftImage.h"

// Adding and taking away kFftRounder rounds a double to the nearest integer below
// kFftLargestOutput; outputs beyond it come only from garbage.
inline constexpr double kFftLargestOutput = 2251799813685248.0;  // 2^51
inline constexpr double kFftRounder = 6755399441055744.0;        // 1.5 * 2^52

// What one product saw.
struct FftProductCheck {
    double roundoff = 0.0;  // largest distance of an output to the nearest integer
    double inputSum = 0.0;  // product of the operands' digit sums (its real part)
    double outputSum = 0.0; // sum of the convolution's outputs before rounding
    double sumSlack = 0.0;  // what double arithmetic alone may put between the two sums
    bool illegalSum = false;  // an output or a sum was not a finite number
    bool carryFailed = false; // the outputs cannot be carried into a right result: garbage
    // The rounded outputs disagree with the operands modulo the check's prime: some output
    // is wrong, however near to integers they all were. Nothing was carried from them.
    bool wrongOutput = false;
};

// An operand's digits as the kind's LoadDigits writes them for its transform (for the weighted
// kinds: the WeightedDigits of c = -1, which c = +1 twists on its way in), with their sum and
// their image for the exact check of the convolver they go into.
struct FftDigits {
    const double* data;
    double sum;
    uint64_t image;
};

// The exact check, on unless the benchmark measures what it costs.
void SetFftExactCheck(bool on);
bool FftExactCheckOn();

// Tests only: called on the raw outputs of every product's inverse transform before they are
// rounded (count doubles; for the complex transform of a right-angle convolution, its points'
// real and imaginary parts), with the raw size of one unit of the rounded output 0, so that a
// test can put a fault into one output. Null (the default) costs one test per product.
using FftOutputHook = void (*)(double* outputs, uint32_t count, double unitOfOutput0);
void SetFftOutputHook(FftOutputHook hook);
FftOutputHook CurrentFftOutputHook();

// An operand in transformed form, for products with the same multiplier again and again.
struct FftSpectrum {
    FftComplexBuffer bins;
    std::complex<double> digitSum;
    uint64_t image = 0;   // the digits' image for the exact check
    uint32_t length = 0;  // transform length it was made for
};

class FftConvolver {
public:
    virtual ~FftConvolver() = default;
    FftConvolver(const FftConvolver&) = delete;
    FftConvolver& operator=(const FftConvolver&) = delete;

    uint32_t Length() const { return length_; }

    // out = a*a.
    void Square(mpz_t out, const mpz_t a, FftProductCheck& check);
    // out = a*b, b given as its transform.
    void Multiply(mpz_t out, const mpz_t a, const FftSpectrum& b, FftProductCheck& check);
    void Transform(const mpz_t a, FftSpectrum& out);
    // out = a*b + c*d (a*a when b is null), b and d given as transforms: the two products'
    // outputs add up before the one inverse transform they share.
    void SumOfProducts(mpz_t out, const mpz_t a, const FftSpectrum* b, const mpz_t c, const FftSpectrum& d,
                       FftProductCheck& check);
    // The same with a and c given as digits (whatever integers they stand for).
    void SumOfProducts(mpz_t out, FftDigits a, const FftSpectrum* b, FftDigits c, const FftSpectrum& d,
                       FftProductCheck& check);

protected:
    // length: real transform length, a multiple of 4, of digits; measured: the transforms
    // are worth measured plans. complexHalf: the convolution runs on a complex transform of
    // length/2 points (Forward and Inverse say how) instead of FFTW's real one.
    FftConvolver(uint32_t length, bool measured, bool complexHalf = false);

    // The digits of a into real_, in the form the transform takes, and their image into
    // loadedImage_; returns their sum.
    virtual double LoadDigits(const mpz_t a) = 0;
    // out from rounded_, which Finish filled; check says what it saw and takes the
    // carry's verdict.
    virtual void Carry(mpz_t out, FftProductCheck& check) = 0;
    // real_ (the digits, whose sum is digitSum) transformed into bins; returns the sum of what
    // was transformed, whose square or product the convolution's outputs must sum to.
    virtual std::complex<double> Forward(double digitSum, fftw_complex* bins);
    // bins_ back into real_, scaled by length_. A convolution whose outputs in real_ do not
    // sum to the product of the input sums puts its own sum (scaled to 1) in ownOutputSum_.
    virtual void Inverse();

    // For weighted digits, each output's factor back to an integer (the inverse weight over
    // length_, times whatever else the kind needs); null for unweighted ones.
    const double* unweight_ = nullptr;
    uint32_t length_;
    FftPlansRef plans_;
    FftRealBuffer real_;
    FftComplexBuffer bins_;
    FftComplexBuffer sideBins_;  // the second product of SumOfProducts
    std::vector<int64_t> rounded_;  // the outputs as integers, before the carries
    uint32_t binCount_;
    bool hasOwnOutputSum_ = false;
    double ownOutputSum_ = 0.0;
    FftImage image_;            // the kind prepares it
    uint64_t imageFactor_ = 1;  // what the outputs' image is of the operands' images times
    uint64_t loadedImage_ = 0;
    // The raw size of one unit of rounded output 0, for the output hook.
    double unitOfOutput0_ = 1.0;

private:
    // SumOfProducts, with load(x) putting operand x's digits into real_ and returning their sum.
    template <typename Operand, typename Load>
    void SumOfProductsWith(mpz_t out, const Operand& a, const FftSpectrum* b, const Operand& c, const FftSpectrum& d,
                           FftProductCheck& check, Load load);
    // Inverse transform of bins_, rounding into rounded_ with the round-off and the sums,
    // then Carry unless the outputs lost their integer parts.
    void Finish(mpz_t out, double inputSum, uint64_t inputImage, FftProductCheck& check);
};
