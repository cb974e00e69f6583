// The weighted product kept in digit form: one pass from a product's outputs to the next
// product's input (unweighting, rounding, carrying, the constant, weighting and, for c = +1,
// the twist, with the round-off and the sums), and the ways into and out of the form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "prplib/FftImageSum.h"
#include "prplib/FftPair.h"
#include "prplib/FftShiftedPairSum.h"
#include "prplib/FftWeighted.h"

namespace {

// Digits of a stretch's start that take the carry coming in. A carry seldom reaches the
// third; one that gets through all of them stays in the last, a digit a little beyond
// balance, which the next product carries like any other.
constexpr uint32_t kHeadDigits = 4;
// Stretches side by side: with two chains each, eight carries in flight hide the latency of
// one carry step.
constexpr uint32_t kMostRanges = 4;
// How the pass takes the constant: none (1), times each output (small ones: the outputs leave
// room for them below 2^52), or on each output's split into a digit and a carry (large ones).
constexpr int kNoConst = 0, kDirectConst = 1, kSplitConst = 2;
constexpr uint32_t kLargestDirectConst = 16;
// A carry coming in from the fold beyond this is garbage (right outputs carry far less).
constexpr __int128 kLargestFoldCarry = __int128{1} << 62;

// The pass works on a point's two digits at once.
using Pair = FftPair;
using PairWords = FftPairWords;

}  // namespace

void WeightedMultiplier::PrepareDigitForm() {
    const uint32_t half = length_ / 2;
    ranges_ = 1;
    for (uint32_t r = kMostRanges; r > 1; r /= 2) {
        if (half % r == 0 && half / r > 2 * kHeadDigits) {
            ranges_ = r;
            break;
        }
    }
    headDigits_ = std::min(kHeadDigits, half / ranges_ - 1);
    // The fold puts the top carry's rest at bit n, which must lie in the top digit; digits of
    // more bits than a product can round are left to the integer road.
    const unsigned topBits = bits_[length_ - 1];
    const unsigned widest = *std::max_element(bits_.begin(), bits_.end());
    keepsDigits_ = half >= 2 && top_ <= topBits && widest <= 48;
    widestBits_ = widest;
    smallestDown_ = std::ldexp(1.0, -static_cast<int>(*std::min_element(bits_.begin(), bits_.end())));
    topShift_ = topBits - std::min<unsigned>(top_, topBits);
}

void WeightedMultiplier::PreparePointFactors() {
    // Made when a number first takes the digit form: a multiplier that never keeps one (the
    // careful squaring's) is spared their memory, some 96 bytes a point.
    if (!points_.empty()) return;
    const uint32_t half = length_ / 2;
    points_.resize(half);
    for (uint32_t j = 0; j < half; ++j) {
        PointFactors& f = points_[j];
        const double wl = weight_[j], wh = weight_[j + half];
        if (c_ < 0) {
            f = {{unweights_[j], unweights_[j + half]}, {0.0, 0.0}, {wl, wh}, {0.0, 0.0}, {}, {}};
        } else {
            // As Inverse and the rounding: digit j = 2 Re(z conj(t)) k / (L w), digit j + L/2
            // the same of Im; and back as TwistInto: (low w_j + i high w_(j+L/2)) t.
            const double tr = twist_[j].real(), ti = twist_[j].imag();
            const double low = 2.0 * unweights_[j], high = 2.0 * unweights_[j + half];
            f = {{low * tr, -high * ti}, {low * ti, high * tr}, {wl * tr, wl * ti}, {-wh * ti, wh * tr}, {}, {}};
        }
        for (unsigned lane = 0; lane < 2; ++lane) {
            const int b = bits_[j + lane * half];
            f.down[lane] = std::ldexp(1.0, -b);
            f.up[lane] = std::ldexp(1.0, b);
        }
    }
}

void WeightedMultiplier::ToDigits(const mpz_t a, WeightedDigits& out) {
    if (!keepsDigits_) throw std::logic_error("no digit form here");
    PreparePointFactors();
    out.data.Resize(length_);
    if (!out.data.data()) throw std::bad_alloc();
    const double sum = LoadDigits(a);
    if (c_ < 0) {
        std::memcpy(out.data.data(), real_.data(), length_ * sizeof(double));
        out.sum = sum;
    } else {
        out.sum = TwistInto(real_.data(), reinterpret_cast<fftw_complex*>(out.data.data()));
    }
    out.image = loadedImage_;
}

uint64_t WeightedMultiplier::ToDigits(const mpz_t a, WeightedDigits& out, const FftImage& alsoAt) {
    alsoAt_ = &alsoAt;
    alsoImage_ = 0;
    try {
        ToDigits(a, out);
    } catch (...) {
        alsoAt_ = nullptr;
        throw;
    }
    alsoAt_ = nullptr;
    return alsoImage_;
}

void WeightedMultiplier::FromDigits(const WeightedDigits& in, mpz_t out) {
    // Every digit is a whole number times its weight (and the twist): dividing them out
    // leaves it within far less than 1/2 of a whole number.
    const uint32_t half = length_ / 2;
    const double* x = in.data.data();
    int64_t* whole = rounded_.data();
    if (c_ < 0) {
        for (uint32_t j = 0; j < length_; ++j) whole[j] = std::llround(x[j] / weight_[j]);
    } else {
        for (uint32_t j = 0; j < half; ++j) {
            const double re = x[2 * j], im = x[2 * j + 1], tr = twist_[j].real(), ti = twist_[j].imag();
            whole[j] = std::llround((re * tr + im * ti) / weight_[j]);
            whole[j + half] = std::llround((im * tr - re * ti) / weight_[j + half]);
        }
    }
    FftProductCheck ignored;
    Carry(out, ignored);
}

void WeightedMultiplier::CarryDispatch(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check) {
    // The pass for this shape, with its loops' bounds and the constant known to the compiler.
    const bool image = FftExactCheckOn();
    if (c_ > 0 && image)
        CarryRanges<true, true>(mulConst, out, check);
    else if (c_ > 0)
        CarryRanges<true, false>(mulConst, out, check);
    else if (image)
        CarryRanges<false, true>(mulConst, out, check);
    else
        CarryRanges<false, false>(mulConst, out, check);
}

template <bool kNegacyclic, bool kImage>
void WeightedMultiplier::CarryRanges(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check) {
    if (mulConst == 1) return CarryConst<kNegacyclic, kNoConst, kImage>(mulConst, out, check);
    if (mulConst <= kLargestDirectConst) return CarryConst<kNegacyclic, kDirectConst, kImage>(mulConst, out, check);
    return CarryConst<kNegacyclic, kSplitConst, kImage>(mulConst, out, check);
}

template <bool kNegacyclic, int kConst, bool kImage>
void WeightedMultiplier::CarryConst(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check) {
    if (ranges_ == 4 && FftImageSum::Wide()) return CarryDigitsWide<kNegacyclic, 4, kConst, kImage>(mulConst, out, check);
    if (ranges_ == 4) return CarryDigits<kNegacyclic, 4, kConst, kImage>(mulConst, out, check);
    if (ranges_ == 2) return CarryDigits<kNegacyclic, 2, kConst, kImage>(mulConst, out, check);
    return CarryDigits<kNegacyclic, 1, kConst, kImage>(mulConst, out, check);
}

template <bool kNegacyclic, uint32_t kRanges, int kConst, bool kImage>
void WeightedMultiplier::CarryDigitsWide(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check) {
    CarryDigits<kNegacyclic, kRanges, kConst, kImage>(mulConst, out, check);
}

void WeightedMultiplier::MultiplyDigits(const WeightedDigits& in, const FftSpectrum* b, uint32_t mulConst,
                                        WeightedDigits& out, FftProductCheck& check, const FftImage* writtenAt) {
    writtenImage_ = writtenAt;
    if (!keepsDigits_ || mulConst < 1 || mulConst > kLargestDigitConst || in.data.size() != length_)
        throw std::logic_error("no product in digit form here");
    if (b && b->length != length_) throw std::logic_error("spectrum of another FFT length");
    PreparePointFactors();
    out.data.Resize(length_);
    if (!out.data.data()) throw std::bad_alloc();
    // The input is read, never written: out of place into the bins.
    fftw_complex* bins = bins_.data();
    auto* input = const_cast<double*>(in.data.data());
    if (c_ < 0)
        fftw_execute_dft_r2c(plans_->forward, input, bins);
    else
        fftw_execute_dft(plans_->forwardApart, reinterpret_cast<fftw_complex*>(input), bins);
    std::complex<double> inputSum;
    if (b) {
        MultiplyBins(bins, b->bins.data(), binCount_);
        inputSum = in.sum * b->digitSum;
    } else {
        SquareBins(bins, binCount_);
        inputSum = in.sum * in.sum;
    }
    check = FftProductCheck{};
    check.inputSum = inputSum.real();
    if (c_ < 0)
        fftw_execute_dft_c2r(plans_->inverse, bins, real_.data());
    else
        fftw_execute_dft(plans_->inverse, bins, bins);
    if (const FftOutputHook hook = CurrentFftOutputHook()) {
        // Output 0 of the complex points is twice the real one's (the pass doubles it back).
        if (c_ < 0)
            hook(real_.data(), length_, unitOfOutput0_);
        else
            hook(&bins[0][0], length_, unitOfOutput0_ / 2.0);
    }
    CarryDispatch(mulConst, out, check);
    if (!std::isfinite(check.outputSum) || !std::isfinite(check.inputSum)) check.illegalSum = true;
    const uint64_t expected = image_.Mul(imageFactor_, image_.Mul(in.image, b ? b->image : in.image));
    if (FftExactCheckOn() && !check.illegalSum && !check.carryFailed && outputsImage_ != expected)
        check.wrongOutput = true;
    if (check.illegalSum || check.carryFailed) {
        // The outputs lost their integer parts: nothing right was carried from them.
        check.roundoff = std::fmax(check.roundoff, 0.5);
        check.carryFailed = true;
    }
}

template <bool kNegacyclic, uint32_t kRanges, int kConst, bool kImage>
void WeightedMultiplier::CarryDigits(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check) {
    const uint32_t half = length_ / 2, stretch = half / kRanges, heads = headDigits_;
    const double* z = kNegacyclic ? &bins_.data()[0][0] : real_.data();
    double* o = out.data.data();
    const PointFactors* f = points_.data();
    const Pair rounder = FftSplat(kFftRounder), constant = FftSplat(static_cast<double>(mulConst));

    // The outputs of point j, the digits' lanes from them, and the point back from the digits.
    const auto outputs = [&](uint32_t j) {
        if constexpr (kNegacyclic)
            return FftLoad(z + 2 * j);
        else
            return Pair{z[j], z[j + half]};
    };
    const auto digitsOf = [&](Pair zz, const PointFactors& g) {
        if constexpr (kNegacyclic)
            return FftSplat(zz[0]) * FftLoad(g.fromRe) + FftSplat(zz[1]) * FftLoad(g.fromIm);
        else
            return zz * FftLoad(g.fromRe);
    };
    const auto put = [&](uint32_t j, Pair d) {
        const PointFactors& g = f[j];
        if constexpr (kNegacyclic) {
            const Pair point = FftSplat(d[0]) * FftLoad(g.backLow) + FftSplat(d[1]) * FftLoad(g.backHigh);
            FftStore(o + 2 * j, point);
            return point;
        } else {
            const Pair point = d * FftLoad(g.backLow);
            o[j] = point[0];
            o[j + half] = point[1];
            return point;
        }
    };

    // Everything in doubles, two digits a lane pair: the outputs' integer parts stay below
    // 2^51 and times the constant below 2^52 (checked after the pass), where every step of
    // the carry is exact; a carry is the digit-and-carry sum over 2^bits, rounded.
    Pair carry[kRanges] = {};
    Pair head[kRanges][kHeadDigits] = {};
    Pair sum = {}, worst = {}, top = {}, written = {}, last = {};
    // The images of the rounded outputs and of the digits written, for the exact check. The
    // long middle of each stretch keeps its integers in runs whose images are taken after
    // each run (both at once, eight terms at a time where the processor can, on the shifted
    // doubles rounding leaves, so that nothing is converted); the few steps at the
    // stretches' ends go into one 128-bit total each (wrapping, read as signed when taken:
    // right outputs and digits stay far below what would overflow).
    const uint64_t* image = image_.Factors();
    // The written digits' image: at this multiplier's point, or another's they go to.
    const FftImage& at = writtenImage_ ? *writtenImage_ : image_;
    const uint64_t* digitImage = at.Factors();
    const uint64_t *pairImage = image_.PairFactors(), *pairDigitImage = at.PairFactors();
    constexpr uint32_t kImageRun = 128;  // points a run per stretch
    alignas(64) double kept[kRanges][2][2 * kImageRun];  // a run's rounded outputs, digits, shifted
    FftShiftedPairSum runSums(image_.Prime(), at.Prime());
    unsigned __int128 outputsTotal = 0, digitsTotal = 0;
    uint64_t outputsImage = 0, digitsImage = 0;
    const PairWords rounderBits = reinterpret_cast<PairWords>(rounder);
    const auto term = [](uint64_t digit, uint64_t factor) {
        return static_cast<unsigned __int128>(static_cast<__int128>(static_cast<int64_t>(digit)) *
                                              static_cast<int64_t>(factor));
    };
    const auto takeTotals = [&] {
        outputsImage = image_.Add(outputsImage, image_.Reduce(static_cast<__int128>(outputsTotal)));
        digitsImage = at.Add(digitsImage, at.Reduce(static_cast<__int128>(digitsTotal)));
        outputsTotal = digitsTotal = 0;
    };
    // One point of stretch p: its outputs rounded and checked, its two digits carried and
    // written back; returns the digits. Their integers go to `keep` (the outputs' pair, the
    // digits' a run further, both as the shifted doubles), or with none into the totals.
    // Inlined by force: with the images, the compiler would call it, its pairs through memory.
    const auto step = [&](uint32_t j, uint32_t p, double* keep) __attribute__((always_inline)) {
        const PointFactors& g = f[j];
        const Pair zz = outputs(j);
        sum += zz;
        const Pair value = digitsOf(zz, g);
        const Pair shifted = value + rounder;
        const Pair nearest = shifted - rounder;
        // The rounded outputs as integers, from the bits of the shifted ones.
        if constexpr (kImage) {
            if (keep) {
                std::memcpy(keep, &shifted, sizeof shifted);
            } else {
                const PairWords whole = reinterpret_cast<PairWords>(shifted) - rounderBits;
                outputsTotal += term(whole[0], image[j]) + term(whole[1], image[j + half]);
            }
        }
        worst = FftMax(worst, FftAbs(value - nearest));
        top = FftMax(top, FftAbs(value));
        const Pair down = FftLoad(g.down), upward = FftLoad(g.up);
        Pair& in = carry[p];
        Pair x = nearest + in, outputUp = {};
        if constexpr (kConst == kDirectConst) {
            x = nearest * constant + in;
        } else if constexpr (kConst == kSplitConst) {
            // The output split into a digit and what goes up before the constant, so that
            // a large constant multiplies numbers no larger than a digit or a carry.
            outputUp = (nearest * down + rounder) - rounder;
            x = (nearest - outputUp * upward) * constant + in;
        }
        const Pair xUp = (x * down + rounder) - rounder;
        const Pair digit = x - xUp * upward;
        in = kConst == kSplitConst ? outputUp * constant + xUp : xUp;
        if constexpr (kImage) {
            if (keep) {
                const Pair shiftedDigit = digit + rounder;
                std::memcpy(keep + 2 * kImageRun, &shiftedDigit, sizeof shiftedDigit);
            } else {
                const PairWords digitBits = reinterpret_cast<PairWords>(digit + rounder) - rounderBits;
                digitsTotal += term(digitBits[0], digitImage[j]) + term(digitBits[1], digitImage[j + half]);
            }
        }
        written += put(j, digit);
        return digit;
    };
    for (uint32_t i = 0; i < heads; ++i) {
        for (uint32_t p = 0; p < kRanges; ++p) head[p][i] = step(p * stretch + i, p, nullptr);
    }
    for (uint32_t from = heads; from + 1 < stretch; from += kImageRun) {
        const uint32_t to = std::min(stretch - 1, from + kImageRun);
        for (uint32_t i = from; i < to; ++i) {
#pragma GCC unroll 4
            for (uint32_t p = 0; p < kRanges; ++p)
                step(p * stretch + i, p, kImage ? &kept[p][0][2 * (i - from)] : nullptr);
        }
        if constexpr (kImage) {
            // Point j's pair of factors sits at 2j, as the run keeps its integers.
            for (uint32_t p = 0; p < kRanges; ++p) {
                const uint32_t at2 = 2 * (p * stretch + from);
                runSums.Add(kept[p][0], kept[p][1], pairImage + at2, pairDigitImage + at2, 2 * (to - from));
            }
        }
    }
    for (uint32_t p = 0; p + 1 < kRanges; ++p) step(p * stretch + stretch - 1, p, nullptr);
    last = step(half - 1, kRanges - 1, nullptr);
    if constexpr (kImage) {
        takeTotals();
        outputsImage = image_.Add(outputsImage, runSums.First());
        digitsImage = at.Add(digitsImage, runSums.Second());
    }
    outputsImage_ = outputsImage;
    const double largest = std::fmax(top[0], top[1]);
    // Beyond 2^51 (or not a number) the integer parts are lost; what is carried (an output
    // times the constant with the carry, or split: a digit and a carry times the constant)
    // must stay below 2^51 for every step to be exact.
    const double carried = kConst == kSplitConst
                               ? 2.0 * mulConst * (largest * smallestDown_ + 2.0) + std::ldexp(mulConst, widestBits_)
                               : 0.5 * (mulConst * largest + 1.0) * (1.0 + 2.0 * smallestDown_);
    // (An output that is not a number leaves the sum none either.)
    bool beyond = !(largest < kFftLargestOutput) || !(carried < kFftLargestOutput);
    check.roundoff = std::fmax(worst[0], worst[1]);
    // The outputs sum to the product of the inputs' sums, scaled as the transform scales.
    const double scale = kNegacyclic ? 1.0 / half : 1.0 / length_;
    check.outputSum = (kNegacyclic ? sum[0] : sum[0] + sum[1]) * scale;
    // Each sum rounds once per term. The scaled outputs are the digits' values times k over
    // their weight (at least 1), within sqrt 2 for the twisted ones: at most 2 * largest each.
    check.sumSlack = (2.0 * largest * length_ + std::fabs(check.inputSum)) * length_ * 0x1p-52;
    check.carryFailed = beyond;
    if (beyond) return;  // nothing right was carried: the digits written are not used

    // The carry out of the top digit, worth C*2^t*2^n with C*2^t = q*k + r (k*2^n = -c): r
    // into the top digit at bit n, -c*q into digit 0.
    const __int128 scaled = static_cast<__int128>(static_cast<int64_t>(carry[kRanges - 1][1])) << top_;
    const auto kk = static_cast<__int128>(k_);
    __int128 q = scaled / kk;
    if (scaled % kk < 0) --q;  // floor: r is never negative
    const auto r = static_cast<int64_t>(scaled - q * kk);
    // What the fold and the stretches' starts change in the digits' image.
    __int128 imageChange = 0;
    if (r) {
        written -= put(half - 1, last);
        last[1] += static_cast<double>(r << topShift_);
        written += put(half - 1, last);
        imageChange += static_cast<__int128>(r << topShift_) * static_cast<int64_t>(digitImage[length_ - 1]);
    }
    __int128 bottom = c_ > 0 ? -q : q;
    if (bottom >= kLargestFoldCarry || bottom <= -kLargestFoldCarry) {
        beyond = true;
        bottom = 0;
    }

    // Each stretch's start takes the carry out of the stretch below it: the low digits' from
    // the low ones before, the high digits' first from the last low one.
    const uint8_t* bits = bits_.data();
    const auto carryInto = [&](uint32_t p, unsigned lane, int64_t in) {
        const uint32_t first = p * stretch + lane * half;
        for (uint32_t g = 0; g < heads && in != 0; ++g) {
            const int64_t v = static_cast<int64_t>(head[p][g][lane]) + in;
            int64_t digit = v;
            if (g + 1 < heads) {
                const unsigned w = bits[first + g], up = 64 - w;
                digit = static_cast<int64_t>(static_cast<uint64_t>(v) << up) >> up;
                in = (v - digit) >> w;
            }
            head[p][g][lane] = static_cast<double>(digit);
        }
    };
    for (uint32_t p = 0; p < kRanges; ++p) {
        Pair before[kHeadDigits];
        for (uint32_t g = 0; g < heads; ++g) {
            before[g] = head[p][g];
            written -= put(p * stretch + g, head[p][g]);
        }
        carryInto(p, 0, p ? static_cast<int64_t>(carry[p - 1][0]) : static_cast<int64_t>(bottom));
        carryInto(p, 1, static_cast<int64_t>(p ? carry[p - 1][1] : carry[kRanges - 1][0]));
        for (uint32_t g = 0; g < heads; ++g) {
            written += put(p * stretch + g, head[p][g]);
            const uint32_t j = p * stretch + g;
            for (unsigned lane = 0; lane < 2; ++lane) {
                const auto change = static_cast<int64_t>(head[p][g][lane] - before[g][lane]);
                imageChange += static_cast<__int128>(change) * static_cast<int64_t>(digitImage[j + lane * half]);
            }
        }
    }

    if constexpr (kNegacyclic)
        out.sum = {written[0], written[1]};
    else
        out.sum = written[0] + written[1];
    out.image = at.Add(digitsImage, at.Reduce(imageChange));
    check.carryFailed = beyond;
}
