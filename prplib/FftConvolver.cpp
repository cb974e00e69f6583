// The convolution and the rounding of its outputs, with the round-off and sum checks.
#include "prplib/FftConvolver.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "prplib/FftImageSum.h"
#include "prplib/FftRounding.h"

namespace {

// Multiplies integers by cyclic convolution: digits are loaded into real_, transformed into bins,
// multiplied pointwise, transformed back, rounded to int64 and handed to the derived class's
// Carry. Each product path ends in Finish, which gets two predictions made from the operands: the
// product of their digit sums, reported beside the outputs' sum, and the product of their modular
// images, compared exactly. real_, bins_, rounded_ and loadedImage_ are scratch space shared by
// all calls on one object, so products on it cannot overlap. The hook and the check switch below
// are process-wide.
FftOutputHook gOutputHook = nullptr;
bool gExactCheck = true;

}  // namespace

void SetFftExactCheck(bool on) { gExactCheck = on; }
bool FftExactCheckOn() { return gExactCheck; }

void SetFftOutputHook(FftOutputHook hook) { gOutputHook = hook; }
FftOutputHook CurrentFftOutputHook() { return gOutputHook; }

// A real transform yields length/2 + 1 bins, the rest being their conjugates, while a complex one
// of length/2 points yields exactly length/2: for length 4096, 2049 against 2048.
FftConvolver::FftConvolver(uint32_t length, bool measured, bool complexHalf)
    : length_(length),
      plans_(complexHalf ? ComplexPlansForLength(length / 2, measured) : PlansForLength(length, measured)),
      real_(length), bins_(complexHalf ? length / 2 : length / 2 + 1), rounded_(length),
      binCount_(complexHalf ? length / 2 : length / 2 + 1) {
    if (length < 4 || length % 4 != 0) throw std::invalid_argument("bad FFT length");
    if (!real_.data() || !bins_.data()) throw std::bad_alloc();
}

// Returns digitSum unchanged because the digits are transformed as they stand; an override that
// twists them first must return the twisted sum.
std::complex<double> FftConvolver::Forward(double digitSum, fftw_complex* bins) {
    fftw_execute_dft_r2c(plans_->forward, real_.data(), bins);
    return digitSum;
}

// A complex-to-real transform may overwrite its input, so bins_ counts as spent afterwards.
void FftConvolver::Inverse() { fftw_execute_dft_c2r(plans_->inverse, bins_.data(), real_.data()); }

void FftConvolver::Transform(const mpz_t a, FftSpectrum& out) {
    const double sum = LoadDigits(a);
    out.bins.Resize(binCount_);
    if (!out.bins.data()) throw std::bad_alloc();
    out.digitSum = Forward(sum, out.bins.data());
    // LoadDigits left this image behind; it is stored with the spectrum because the next load
    // replaces it.
    out.image = loadedImage_;
    out.length = length_;
}

void FftConvolver::Square(mpz_t out, const mpz_t a, FftProductCheck& check) {
    const std::complex<double> sum = Forward(LoadDigits(a), bins_.data());
    SquareBins(bins_.data(), binCount_);
    // The outputs of a cyclic convolution sum to the product of the input sums, so digits summing
    // to 12 must give outputs summing to 144.
    Finish(out, (sum * sum).real(), image_.Mul(loadedImage_, loadedImage_), check);
}

void FftConvolver::Multiply(mpz_t out, const mpz_t a, const FftSpectrum& b, FftProductCheck& check) {
    if (b.length != length_) throw std::logic_error("spectrum of another FFT length");
    const std::complex<double> sum = Forward(LoadDigits(a), bins_.data());
    MultiplyBins(bins_.data(), b.bins.data(), binCount_);
    Finish(out, (sum * b.digitSum).real(), image_.Mul(loadedImage_, b.image), check);
}

// Needs two forward transforms and one inverse. The product c*d is built first in sideBins_, then
// a's in bins_, where Finish expects the total; b and d are only read.
template <typename Operand, typename Load>
void FftConvolver::SumOfProductsWith(mpz_t out, const Operand& a, const FftSpectrum* b, const Operand& c,
                                     const FftSpectrum& d, FftProductCheck& check, Load load) {
    if ((b && b->length != length_) || d.length != length_) throw std::logic_error("spectrum of another FFT length");
    sideBins_.Resize(binCount_);
    if (!sideBins_.data()) throw std::bad_alloc();
    const std::complex<double> cSum = Forward(load(c), sideBins_.data());
    // Saved now, since load(a) below overwrites both real_ and loadedImage_.
    const uint64_t cImage = loadedImage_;
    MultiplyBins(sideBins_.data(), d.bins.data(), binCount_);
    const std::complex<double> aSum = Forward(load(a), bins_.data());
    const uint64_t aImage = loadedImage_;
    if (b)
        MultiplyBins(bins_.data(), b->bins.data(), binCount_);
    else
        SquareBins(bins_.data(), binCount_);
    fftw_complex* z = bins_.data();
    const fftw_complex* side = sideBins_.data();
    // The transform is linear, so adding the spectra adds the two convolutions. Sums and images
    // are combined the same way below.
    for (uint32_t i = 0; i < binCount_; ++i) {
        z[i][0] += side[i][0];
        z[i][1] += side[i][1];
    }
    const uint64_t image = image_.Add(image_.Mul(aImage, b ? b->image : aImage), image_.Mul(cImage, d.image));
    Finish(out, (aSum * (b ? b->digitSum : aSum) + cSum * d.digitSum).real(), image, check);
}

void FftConvolver::SumOfProducts(mpz_t out, const mpz_t a, const FftSpectrum* b, const mpz_t c,
                                 const FftSpectrum& d, FftProductCheck& check) {
    SumOfProductsWith(out, a, b, c, d, check, [this](const mpz_t x) { return LoadDigits(x); });
}

void FftConvolver::SumOfProducts(mpz_t out, FftDigits a, const FftSpectrum* b, FftDigits c, const FftSpectrum& d,
                                 FftProductCheck& check) {
    SumOfProductsWith(out, a, b, c, d, check, [this](FftDigits x) {
        // Copied because the inverse transform later writes its outputs to real_; the caller's
        // array must hold length_ doubles and stays unchanged.
        std::memcpy(real_.data(), x.data, length_ * sizeof(double));
        loadedImage_ = x.image;
        return x.sum;
    });
}

namespace {

// The rounding pass; the sums are over the transform's outputs (the weighted ones, for
// weighted digits), the round-off over the values carried (FftRounding.h). With kImage, the
// rounded outputs' image at `factors` into image, in the same pass.
template <bool kWeighted, bool kImage>
bool RoundAll(const double* z, const double* unweight, uint32_t length, int64_t* whole, double inputSum,
              FftProductCheck& check, const FftImage& images, uint64_t& image) {
    // FFTW's transforms are unnormalised, so a forward and inverse pair returns values length
    // times too large.
    const double scale = 1.0 / length;
    FftRoundingLanes lanes;
    const double* sum = lanes.sum;
    const double* magnitude = lanes.magnitude;
    const double* worst = lanes.worst;
    const bool& beyond = lanes.beyond;
    const uint64_t* factors = images.Factors();
    FftImageSum imageSum(images.Prime());
    for (uint32_t done = 0; done < length;) {
        // Blocks that stay in the first-level cache for their image, taken right after.
        constexpr uint32_t kBlock = 2048;
        // Length 5000 runs as blocks of 2048, 2048 and 904.
        const uint32_t end = length - done > kBlock ? done + kBlock : length;
        FftRoundRun(z, kWeighted ? unweight : nullptr, scale, done, end, whole, lanes);
        if constexpr (kImage) imageSum.Add(whole + done, factors + done, end - done);
        done = end;
    }
    image = kImage ? imageSum.Value() : 0;
    const double outputSum = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    check.outputSum = outputSum;
    // Each of the sums rounds once per term: with outputs near 2^50 and a few thousand terms
    // that alone can reach thousands, however right the product.
    const double magnitudes = (magnitude[0] + magnitude[1]) + (magnitude[2] + magnitude[3]);
    // With magnitudes of 2^62 and length 4096, the slack is at least 2^62 * 2^12 * 2^-52 = 2^22.
    check.sumSlack = (magnitudes + std::fabs(inputSum)) * length * 0x1p-52;
    check.roundoff = std::fmax(std::fmax(worst[0], worst[1]), std::fmax(worst[2], worst[3]));
    // fmax passes over a NaN when its other argument is a number, so roundoff alone could hide
    // one; a sum carries it through.
    if (!std::isfinite(outputSum) || !std::isfinite(inputSum)) check.illegalSum = true;
    return !check.illegalSum && !beyond;
}

}  // namespace

// Leaves either the carried product or 0 in out, with the reason for a 0 in check.
void FftConvolver::Finish(mpz_t out, double inputSum, uint64_t inputImage, FftProductCheck& check) {
    Inverse();
    if (gOutputHook) gOutputHook(real_.data(), length_, unitOfOutput0_);
    check = FftProductCheck{};
    check.inputSum = inputSum;
    uint64_t image = 0;
    const double* z = real_.data();
    int64_t* whole = rounded_.data();
    bool rounded;
    if (unweight_)
        rounded = gExactCheck ? RoundAll<true, true>(z, unweight_, length_, whole, inputSum, check, image_, image)
                              : RoundAll<true, false>(z, unweight_, length_, whole, inputSum, check, image_, image);
    else
        rounded = gExactCheck ? RoundAll<false, true>(z, nullptr, length_, whole, inputSum, check, image_, image)
                              : RoundAll<false, false>(z, nullptr, length_, whole, inputSum, check, image_, image);
    // Replaces only the reported sum; sumSlack and roundoff still come from the rounding pass.
    if (hasOwnOutputSum_) {
        check.outputSum = ownOutputSum_;
        if (!std::isfinite(ownOutputSum_)) check.illegalSum = true;
    }
    if (rounded && !check.illegalSum && gExactCheck) {
        // Exact where the round-off and the sums are not: any wrong output shows here.
        check.wrongOutput = image != image_.Mul(imageFactor_, inputImage);
        if (check.wrongOutput) {
            // Returns with carryFailed still false and the measured roundoff kept, so callers must
            // test wrongOutput separately.
            mpz_set_ui(out, 0);
            return;
        }
    }
    // Carry may still set carryFailed, which is why the failure test comes after it.
    if (rounded && !check.illegalSum) Carry(out, check);
    if (!rounded || check.illegalSum || check.carryFailed) {
        // The outputs lost their integer parts: nothing right can be carried from them.
        check.roundoff = std::fmax(check.roundoff, 0.5);
        check.carryFailed = true;
        mpz_set_ui(out, 0);
    }
}
