// The weighted product kept in digit form: one pass from a product's outputs to the next
// product's input (unweighting, rounding, carrying, the constant, weighting and, for c = +1,
// the twist, with the round-off and the sums), and the ways into and out of the form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "prplib/FftWeighted.h"

namespace {

// Digits of a stretch's start that take the carry coming in. A carry seldom reaches the
// third; one that gets through all of them stays in the last, a digit a little beyond
// balance, which the next product carries like any other.
constexpr uint32_t kHeadDigits = 4;
// Stretches side by side: with two chains each, eight carries in flight hide the latency of
// one carry step.
constexpr uint32_t kMostRanges = 4;
// A carry coming in from the fold beyond this is garbage (right outputs carry far less).
constexpr __int128 kLargestFoldCarry = __int128{1} << 62;

// v as a balanced digit of w bits, in [-2^(w-1), 2^(w-1)), with the carry (v - digit) / 2^w.
inline int64_t Balanced(int64_t v, unsigned w, int64_t& carry) {
    const unsigned up = 64 - w;
    const int64_t digit = static_cast<int64_t>(static_cast<uint64_t>(v) << up) >> up;
    carry = (v - digit) >> w;
    return digit;
}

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
    topShift_ = topBits - std::min<unsigned>(top_, topBits);
    if (!keepsDigits_ || c_ < 0) return;
    points_.resize(half);
    for (uint32_t j = 0; j < half; ++j) {
        const double tr = twist_[j].real(), ti = twist_[j].imag();
        const double low = 2.0 * unweights_[j], high = 2.0 * unweights_[j + half];
        const double wl = weight_[j], wh = weight_[j + half];
        // As Inverse and the rounding: digit j = 2 Re(z conj(t)) / (L w / k), digit j + L/2
        // the same of Im; and back as TwistInto: (low w_j + i high w_(j+L/2)) t.
        points_[j] = {low * tr, low * ti, -high * ti, high * tr, wl * tr, wl * ti, -wh * ti, wh * tr};
    }
}

void WeightedMultiplier::ToDigits(const mpz_t a, WeightedDigits& out) {
    out.data.Resize(length_);
    if (!out.data.data()) throw std::bad_alloc();
    const double sum = LoadDigits(a);
    if (c_ < 0) {
        std::memcpy(out.data.data(), real_.data(), length_ * sizeof(double));
        out.sum = sum;
    } else {
        out.sum = TwistInto(real_.data(), reinterpret_cast<fftw_complex*>(out.data.data()));
    }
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

void WeightedMultiplier::MultiplyDigits(const WeightedDigits& in, const FftSpectrum* b, uint32_t mulConst,
                                        WeightedDigits& out, FftProductCheck& check) {
    if (!keepsDigits_ || mulConst < 1 || mulConst > kLargestDigitConst || in.data.size() != length_)
        throw std::logic_error("no product in digit form here");
    if (b && b->length != length_) throw std::logic_error("spectrum of another FFT length");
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
    if (c_ < 0) {
        fftw_execute_dft_c2r(plans_->inverse, bins, real_.data());
        CarryDigits<false>(mulConst, out, check);
    } else {
        fftw_execute_dft(plans_->inverse, bins, bins);
        CarryDigits<true>(mulConst, out, check);
    }
    if (!std::isfinite(check.outputSum) || !std::isfinite(check.inputSum)) check.illegalSum = true;
    if (check.illegalSum || check.carryFailed) {
        // The outputs lost their integer parts: nothing right was carried from them.
        check.roundoff = std::fmax(check.roundoff, 0.5);
        check.carryFailed = true;
    }
}

template <bool kNegacyclic>
void WeightedMultiplier::CarryDigits(uint32_t mulConst, WeightedDigits& out, FftProductCheck& check) {
    const uint32_t half = length_ / 2, ranges = ranges_, stretch = half / ranges, heads = headDigits_;
    const double* z = kNegacyclic ? &bins_.data()[0][0] : real_.data();
    double* o = out.data.data();
    const PointFactors* f = points_.data();
    const double* unweight = unweights_.data();
    const double* weight = weight_.data();
    const uint8_t* bits = bits_.data();
    const auto c = static_cast<int64_t>(mulConst);

    int64_t carryLow[kMostRanges] = {}, carryHigh[kMostRanges] = {};
    int64_t headLow[kMostRanges][kHeadDigits] = {}, headHigh[kMostRanges][kHeadDigits] = {};
    int64_t lastLow = 0, lastHigh = 0;
    double worst = 0.0, sum = 0.0, magnitude = 0.0, newRe = 0.0, newIm = 0.0;
    bool beyond = false;
    // Point j of the result from its two digits, and its part of the next product's sum.
    const auto put = [&](uint32_t j, int64_t low, int64_t high, double sign) {
        const auto l = static_cast<double>(low), h = static_cast<double>(high);
        if constexpr (kNegacyclic) {
            const double re = l * f[j].backLowRe + h * f[j].backHighRe;
            const double im = l * f[j].backLowIm + h * f[j].backHighIm;
            o[2 * j] = re;
            o[2 * j + 1] = im;
            newRe += sign * re;
            newIm += sign * im;
        } else {
            const double a = l * weight[j], b = h * weight[j + half];
            o[j] = a;
            o[j + half] = b;
            newRe += sign * (a + b);
        }
    };
    for (uint32_t i = 0; i < stretch; ++i) {
        for (uint32_t p = 0; p < ranges; ++p) {
            const uint32_t j = p * stretch + i;
            double low, high;
            if constexpr (kNegacyclic) {
                const double re = z[2 * j], im = z[2 * j + 1];
                low = re * f[j].lowRe + im * f[j].lowIm;
                high = re * f[j].highRe + im * f[j].highIm;
                sum += re;
                magnitude += std::fabs(re) + std::fabs(im);
            } else {
                const double a = z[j], b = z[j + half];
                low = a * unweight[j];
                high = b * unweight[j + half];
                sum += a + b;
                magnitude += std::fabs(a) + std::fabs(b);
            }
            double nearLow = (low + kFftRounder) - kFftRounder;
            double nearHigh = (high + kFftRounder) - kFftRounder;
            const double errLow = std::fabs(low - nearLow), errHigh = std::fabs(high - nearHigh);
            worst = errLow > worst ? errLow : worst;
            worst = errHigh > worst ? errHigh : worst;
            // Beyond 2^51 (or not a number) the integer part is lost: carried as 0, reported.
            const bool outLow = !(std::fabs(low) < kFftLargestOutput), outHigh = !(std::fabs(high) < kFftLargestOutput);
            beyond |= outLow | outHigh;
            nearLow = outLow ? 0.0 : nearLow;
            nearHigh = outHigh ? 0.0 : nearHigh;
            int64_t carry;
            const int64_t dl = Balanced(static_cast<int64_t>(nearLow) * c + carryLow[p], bits[j], carry);
            carryLow[p] = carry;
            const int64_t dh = Balanced(static_cast<int64_t>(nearHigh) * c + carryHigh[p], bits[j + half], carry);
            carryHigh[p] = carry;
            if (i < heads) {
                headLow[p][i] = dl;
                headHigh[p][i] = dh;
            }
            lastLow = dl;
            lastHigh = dh;
            put(j, dl, dh, 1.0);
        }
    }

    // The carry out of the top digit, worth C*2^t*2^n with C*2^t = q*k + r (k*2^n = -c): r
    // into the top digit at bit n, -c*q into digit 0.
    const __int128 scaled = static_cast<__int128>(carryHigh[ranges - 1]) << top_;
    const auto kk = static_cast<__int128>(k_);
    __int128 q = scaled / kk;
    if (scaled % kk < 0) --q;  // floor: r is never negative
    const auto r = static_cast<int64_t>(scaled - q * kk);
    if (r) {
        put(half - 1, lastLow, lastHigh, -1.0);
        put(half - 1, lastLow, lastHigh + (r << topShift_), 1.0);
    }
    __int128 bottom = c_ > 0 ? -q : q;
    if (bottom >= kLargestFoldCarry || bottom <= -kLargestFoldCarry) {
        beyond = true;
        bottom = 0;
    }

    // Each stretch's start takes the carry out of the stretch below it: the low digits' from
    // the low ones before, the high digits' first from the last low one.
    const auto carryInto = [&](int64_t* head, uint32_t first, int64_t carry) {
        for (uint32_t g = 0; g < heads && carry != 0; ++g) {
            const int64_t v = head[g] + carry;
            if (g + 1 == heads) {
                head[g] = v;
                break;
            }
            head[g] = Balanced(v, bits[first + g], carry);
        }
    };
    for (uint32_t p = 0; p < ranges; ++p) {
        for (uint32_t g = 0; g < heads; ++g) put(p * stretch + g, headLow[p][g], headHigh[p][g], -1.0);
        carryInto(headLow[p], p * stretch, p ? carryLow[p - 1] : static_cast<int64_t>(bottom));
        carryInto(headHigh[p], half + p * stretch, p ? carryHigh[p - 1] : carryLow[ranges - 1]);
        for (uint32_t g = 0; g < heads; ++g) put(p * stretch + g, headLow[p][g], headHigh[p][g], 1.0);
    }

    out.sum = {newRe, newIm};
    check.roundoff = worst;
    check.carryFailed = beyond;
    // The outputs sum to the product of the inputs' sums, scaled as the transform scales.
    const double scale = kNegacyclic ? 1.0 / half : 1.0 / length_;
    check.outputSum = sum * scale;
    // Each sum rounds once per term; |re| + |im| bounds the twisted outputs' parts within sqrt 2.
    const double magnitudes = magnitude * (kNegacyclic ? 2.0 * scale : scale);
    check.sumSlack = (magnitudes + std::fabs(check.inputSum)) * length_ * 0x1p-52;
}
