// Zero-padded convolution of balanced digits, and the way back to an exact integer.
#include "prplib/FftMultiplier.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Outputs beyond this cannot be rounded by kRounder; only garbage reaches them.
constexpr double kLargestOutput = 2251799813685248.0;  // 2^51
constexpr double kRounder = 6755399441055744.0;        // 1.5 * 2^52

}  // namespace

FftMultiplier::FftMultiplier(uint32_t length, unsigned wordBits, bool measured)
    : length_(length), wordBits_(wordBits), plans_(&PlansForLength(length, measured)), real_(length),
      bins_(length / 2 + 1), rounded_(length) {
    if (length < 4 || length % 4 != 0 || wordBits < 1 || wordBits > 30)
        throw std::invalid_argument("bad FFT multiplier shape");
    if (!real_.data() || !bins_.data()) throw std::bad_alloc();
}

size_t FftMultiplier::MaxOperandBits() const {
    // D digits each (one more than the bits need, for the balancing carry): the product has
    // 2D - 1 coefficients, which must not wrap around the cyclic transform.
    return static_cast<size_t>(length_ / 2 - 1) * wordBits_;
}

double FftMultiplier::LoadDigits(const mpz_t a) {
    const size_t limbs = mpz_size(a);
    const size_t bits = limbs ? mpz_sizeinbase(a, 2) : 0;
    if (bits > MaxOperandBits()) throw std::logic_error("FFT operand too large");
    const mp_limb_t* src = mpz_limbs_read(a);
    const unsigned w = wordBits_;
    const uint64_t mask = (uint64_t{1} << w) - 1;
    const int64_t half = int64_t{1} << (w - 1);
    const int64_t whole = int64_t{1} << w;
    const size_t digits = (bits + w - 1) / w;
    double* out = real_.data();
    int64_t carry = 0;
    int64_t sum = 0;  // exact: at most 2^29 digits of at most 2^29 each
    for (size_t j = 0; j < digits; ++j) {
        const size_t p = j * w;
        const size_t limb = p / 64;
        const unsigned offset = p % 64;
        uint64_t raw = src[limb] >> offset;
        if (offset + w > 64 && limb + 1 < limbs) raw |= src[limb + 1] << (64 - offset);
        // Balanced digits in [-2^(w-1), 2^(w-1)): the products' outputs stay near zero,
        // which keeps the round-off low.
        int64_t digit = static_cast<int64_t>(raw & mask) + carry;
        carry = digit >= half;
        digit -= carry ? whole : 0;
        out[j] = static_cast<double>(digit);
        sum += digit;
    }
    size_t used = digits;
    if (carry) {
        out[used++] = 1.0;  // room: MaxOperandBits leaves one digit for it
        sum += 1;
    }
    std::memset(out + used, 0, (length_ - used) * sizeof(double));
    return static_cast<double>(sum);
}

void FftMultiplier::Transform(const mpz_t a, FftSpectrum& out) {
    out.digitSum = LoadDigits(a);
    out.bins.Resize(length_ / 2 + 1);
    if (!out.bins.data()) throw std::bad_alloc();
    fftw_execute_dft_r2c(plans_->forward, real_.data(), out.bins.data());
    out.length = length_;
}

void FftMultiplier::Square(mpz_t out, const mpz_t a, FftProductCheck& check) {
    const double sum = LoadDigits(a);
    fftw_execute_dft_r2c(plans_->forward, real_.data(), bins_.data());
    fftw_complex* z = bins_.data();
    for (uint32_t i = 0; i <= length_ / 2; ++i) {
        const double re = z[i][0], im = z[i][1];
        z[i][0] = re * re - im * im;
        z[i][1] = 2.0 * re * im;
    }
    Finish(out, sum * sum, check);
}

void FftMultiplier::Multiply(mpz_t out, const mpz_t a, const FftSpectrum& b, FftProductCheck& check) {
    if (b.length != length_) throw std::logic_error("spectrum of another FFT length");
    const double sum = LoadDigits(a);
    fftw_execute_dft_r2c(plans_->forward, real_.data(), bins_.data());
    fftw_complex* z = bins_.data();
    const fftw_complex* y = b.bins.data();
    for (uint32_t i = 0; i <= length_ / 2; ++i) {
        const double re = z[i][0], im = z[i][1];
        z[i][0] = re * y[i][0] - im * y[i][1];
        z[i][1] = re * y[i][1] + im * y[i][0];
    }
    Finish(out, sum * b.digitSum, check);
}

void FftMultiplier::Finish(mpz_t out, double inputSum, FftProductCheck& check) {
    fftw_execute_dft_c2r(plans_->inverse, bins_.data(), real_.data());
    const double scale = 1.0 / length_;
    const double* z = real_.data();
    int64_t* whole = rounded_.data();
    check = FftProductCheck{};
    check.inputSum = inputSum;

    // Rounding: adding and taking away 1.5 * 2^52 rounds to the nearest integer below 2^51,
    // far above what right products give. Four lanes each for the sum and the round-off, so
    // that neither waits on the one before.
    double sum[4] = {0, 0, 0, 0}, magnitude[4] = {0, 0, 0, 0}, worst[4] = {0, 0, 0, 0};
    bool beyond = false;
    for (uint32_t k = 0; k < length_; k += 4) {
        for (unsigned lane = 0; lane < 4; ++lane) {
            const double value = z[k + lane] * scale;
            sum[lane] += value;
            magnitude[lane] += std::fabs(value);
            double nearest = (value + kRounder) - kRounder;
            const double err = std::fabs(value - nearest);
            worst[lane] = err > worst[lane] ? err : worst[lane];
            if (!(std::fabs(value) < kLargestOutput)) {
                beyond = true;
                nearest = 0.0;
            }
            whole[k + lane] = static_cast<int64_t>(nearest);
        }
    }
    const double outputSum = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    check.outputSum = outputSum;
    // Each of the sums rounds once per term: with outputs near 2^50 and a few thousand terms
    // that alone can reach thousands, however right the product.
    const double magnitudes = (magnitude[0] + magnitude[1]) + (magnitude[2] + magnitude[3]);
    check.sumSlack = (magnitudes + std::fabs(inputSum)) * length_ * 0x1p-52;
    check.roundoff = std::fmax(std::fmax(worst[0], worst[1]), std::fmax(worst[2], worst[3]));
    if (!std::isfinite(outputSum) || !std::isfinite(inputSum)) check.illegalSum = true;

    // Carries and packing into limbs, with room for every digit plus the final carry.
    const size_t room = (static_cast<size_t>(length_) * wordBits_ + 64) / 64 + 2;
    mp_limb_t* limbs = mpz_limbs_write(out, static_cast<mp_size_t>(room));
    const unsigned w = wordBits_;
    const uint64_t mask = (uint64_t{1} << w) - 1;
    uint64_t acc = 0;
    unsigned accBits = 0;
    size_t written = 0;
    int64_t carry = 0;
    for (uint32_t k = 0; k < length_; ++k) {
        const int64_t v = whole[k] + carry;
        const uint64_t digit = static_cast<uint64_t>(v) & mask;
        carry = v >> w;  // floor division: the digit taken is never negative
        acc |= digit << accBits;
        accBits += w;
        if (accBits >= 64) {
            limbs[written++] = acc;
            accBits -= 64;
            acc = accBits ? digit >> (w - accBits) : 0;
        }
    }
    if (check.illegalSum || beyond || carry < 0) {
        // The outputs lost their integer parts (a product of non-negative numbers cannot end
        // below zero either): nothing right can be carried from them.
        check.roundoff = std::fmax(check.roundoff, 0.5);
        check.carryFailed = true;
        mpz_limbs_finish(out, 0);
        return;
    }
    // The last partial limb and the final carry above it (the carry has fewer than 64 bits).
    const auto rest = static_cast<unsigned __int128>(acc) | static_cast<unsigned __int128>(carry) << accBits;
    limbs[written++] = static_cast<mp_limb_t>(rest);
    limbs[written++] = static_cast<mp_limb_t>(rest >> 64);
    mpz_limbs_finish(out, static_cast<mp_size_t>(written));
}
