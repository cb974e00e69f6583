// The weighted cyclic convolution modulo 2^n - 1 and its way back to an exact residue.
#include "prplib/FftMersenne.h"

#include <cmath>
#include <stdexcept>

MersenneMultiplier::MersenneMultiplier(uint32_t n, uint32_t length, bool measured)
    : n_(n), length_(length), plans_(&PlansForLength(length, measured)), bits_(length), weight_(length),
      unweight_(length), real_(length), bins_(length / 2 + 1), rounded_(length) {
    if (length < 4 || length % 4 != 0 || length > n) throw std::invalid_argument("bad weighted FFT shape");
    if (!real_.data() || !bins_.data()) throw std::bad_alloc();
    // Digit j starts at bit ceil(nj/L); its weight is 2 to the fraction that rounding up added.
    // In integers: ceil(nj/L)*L - nj lies in [0, L), so the exponent is exact before exp2.
    const uint64_t L = length, N = n;
    uint64_t start = 0;
    for (uint64_t j = 0; j < L; ++j) {
        const uint64_t next = (N * (j + 1) + L - 1) / L;
        bits_[j] = static_cast<uint8_t>(next - start);
        const double w = std::exp2(static_cast<double>(start * L - N * j) / static_cast<double>(L));
        weight_[j] = w;
        unweight_[j] = 1.0 / (w * static_cast<double>(L));
        start = next;
    }
    mpz_init(modulus_);
    mpz_setbit(modulus_, n);
    mpz_sub_ui(modulus_, modulus_, 1);
}

MersenneMultiplier::~MersenneMultiplier() { mpz_clear(modulus_); }

double MersenneMultiplier::LoadDigits(const mpz_t a) {
    const size_t limbs = mpz_size(a);
    if (limbs && mpz_sizeinbase(a, 2) > n_) throw std::logic_error("weighted FFT operand too large");
    const mp_limb_t* src = mpz_limbs_read(a);
    double* out = real_.data();
    int64_t carry = 0;
    double sum = 0.0;
    size_t p = 0;
    for (uint32_t j = 0; j < length_; ++j) {
        const unsigned w = bits_[j];
        const size_t limb = p / 64;
        const unsigned offset = p % 64;
        uint64_t raw = limb < limbs ? src[limb] >> offset : 0;
        if (offset + w > 64 && limb + 1 < limbs) raw |= src[limb + 1] << (64 - offset);
        // Balanced digits keep the outputs near zero and so the round-off low.
        int64_t digit = static_cast<int64_t>(raw & ((uint64_t{1} << w) - 1)) + carry;
        carry = digit >= (int64_t{1} << (w - 1));
        digit -= carry ? int64_t{1} << w : 0;
        const double value = static_cast<double>(digit) * weight_[j];
        out[j] = value;
        sum += value;
        p += w;
    }
    if (carry) {
        // The balancing carry out of the top digit is worth 2^n = 1: digit 0 takes it.
        out[0] += weight_[0];
        sum += weight_[0];
    }
    return sum;
}

void MersenneMultiplier::Transform(const mpz_t a, FftSpectrum& out) {
    out.digitSum = LoadDigits(a);
    out.bins.Resize(length_ / 2 + 1);
    if (!out.bins.data()) throw std::bad_alloc();
    fftw_execute_dft_r2c(plans_->forward, real_.data(), out.bins.data());
    out.length = length_;
}

void MersenneMultiplier::Square(mpz_t out, const mpz_t a, FftProductCheck& check) {
    const double sum = LoadDigits(a);
    fftw_execute_dft_r2c(plans_->forward, real_.data(), bins_.data());
    SquareBins(bins_.data(), length_ / 2 + 1);
    Finish(out, sum * sum, check);
}

void MersenneMultiplier::Multiply(mpz_t out, const mpz_t a, const FftSpectrum& b, FftProductCheck& check) {
    if (b.length != length_) throw std::logic_error("spectrum of another FFT length");
    const double sum = LoadDigits(a);
    fftw_execute_dft_r2c(plans_->forward, real_.data(), bins_.data());
    MultiplyBins(bins_.data(), b.bins.data(), length_ / 2 + 1);
    Finish(out, sum * b.digitSum, check);
}

void MersenneMultiplier::Finish(mpz_t out, double inputSum, FftProductCheck& check) {
    fftw_execute_dft_c2r(plans_->inverse, bins_.data(), real_.data());
    const double scale = 1.0 / length_;
    const double* z = real_.data();
    const double* unweight = unweight_.data();
    int64_t* whole = rounded_.data();
    check = FftProductCheck{};
    check.inputSum = inputSum;

    // The sums are taken over the weighted outputs, the round-off over the unweighted ones;
    // four lanes each, so that no sum waits on the one before.
    double sum[4] = {0, 0, 0, 0}, magnitude[4] = {0, 0, 0, 0}, worst[4] = {0, 0, 0, 0};
    bool beyond = false;
    for (uint32_t k = 0; k < length_; k += 4) {
        for (unsigned lane = 0; lane < 4; ++lane) {
            const double weighted = z[k + lane] * scale;
            sum[lane] += weighted;
            magnitude[lane] += std::fabs(weighted);
            const double value = z[k + lane] * unweight[k + lane];
            double nearest = (value + kFftRounder) - kFftRounder;
            const double err = std::fabs(value - nearest);
            worst[lane] = err > worst[lane] ? err : worst[lane];
            if (!(std::fabs(value) < kFftLargestOutput)) {
                beyond = true;
                nearest = 0.0;
            }
            whole[k + lane] = static_cast<int64_t>(nearest);
        }
    }
    const double outputSum = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    check.outputSum = outputSum;
    const double magnitudes = (magnitude[0] + magnitude[1]) + (magnitude[2] + magnitude[3]);
    check.sumSlack = (magnitudes + std::fabs(inputSum)) * length_ * 0x1p-52;
    check.roundoff = std::fmax(std::fmax(worst[0], worst[1]), std::fmax(worst[2], worst[3]));
    if (!std::isfinite(outputSum) || !std::isfinite(inputSum)) check.illegalSum = true;
    if (check.illegalSum || beyond) {
        // The outputs lost their integer parts: nothing right can be carried from them.
        check.roundoff = std::fmax(check.roundoff, 0.5);
        check.carryFailed = true;
        mpz_set_ui(out, 0);
        return;
    }

    // Carries through digits of their own sizes, packed into the n bits of the residue.
    const size_t room = (static_cast<size_t>(n_) + 63) / 64 + 1;
    mp_limb_t* limbs = mpz_limbs_write(out, static_cast<mp_size_t>(room));
    uint64_t acc = 0;
    unsigned accBits = 0;
    size_t written = 0;
    int64_t carry = 0;
    for (uint32_t k = 0; k < length_; ++k) {
        const unsigned w = bits_[k];
        const int64_t v = whole[k] + carry;
        const uint64_t digit = static_cast<uint64_t>(v) & ((uint64_t{1} << w) - 1);
        carry = v >> w;  // floor division: the digit taken is never negative
        acc |= digit << accBits;
        accBits += w;
        if (accBits >= 64) {
            limbs[written++] = acc;
            accBits -= 64;
            acc = accBits ? digit >> (w - accBits) : 0;
        }
    }
    if (accBits) limbs[written++] = acc;
    while (written < room) limbs[written++] = 0;
    mpz_limbs_finish(out, static_cast<mp_size_t>(room));
    // The carry out of the top digit wraps around (2^n = 1); it is a few digits long at most,
    // so the residue needs at most a few additions or subtractions of 2^n - 1.
    if (carry >= 0)
        mpz_add_ui(out, out, static_cast<unsigned long>(carry));
    else
        mpz_sub_ui(out, out, static_cast<unsigned long>(-carry));
    while (mpz_sgn(out) < 0) mpz_add(out, out, modulus_);
    while (mpz_cmp(out, modulus_) >= 0) mpz_sub(out, out, modulus_);
}
