// The weighted convolution modulo k*2^n +- 1 and its way back to an exact residue.
#include "prplib/FftWeighted.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "prplib/FftDigitPacker.h"
#include "prplib/FftShiftedPairSum.h"

WeightedMultiplier::WeightedMultiplier(uint64_t k, uint32_t n, int c, uint32_t length, bool measured)
    : FftConvolver(length, measured, c > 0), k_(k), n_(n), c_(c), bits_(length), weight_(length),
      unweights_(length), padded_((static_cast<size_t>(n) + 64) / 64 + 3) {
    if (k < 1 || length > n || (c != 1 && c != -1)) throw std::invalid_argument("bad weighted FFT shape");
    const uint64_t L = length;
    // Digit j starts at bit p_j = ceil(n'j/L); its weight is 2 to the fraction that rounding
    // up added. Every product's accuracy rests on the weights, so the fraction is never taken
    // from n'j/L itself (millions, whose last bits are lost): nj/L splits exactly into whole
    // and remainder, and only the small rest, remainder/L + log2(k)*j/L, is in floating point
    // (64-bit mantissa). For k a power of two everything is exact in integers.
    const bool whole = (k & (k - 1)) == 0;
    const uint64_t wholeBits = n + (whole ? static_cast<uint64_t>(__builtin_ctzll(k)) : 0);
    const long double kBits = whole ? 0.0L : std::log2l(static_cast<long double>(k));
    const long double bits = wholeBits + kBits;
    // ceil(n'j/L) and its fraction for digit j.
    const auto position = [&](uint64_t j, long double& fraction) {
        const uint64_t product = wholeBits * j;
        const uint64_t quotient = product / L;
        const uint64_t remainder = product % L;
        if (whole) {
            const uint64_t up = remainder ? 1 : 0;
            fraction = static_cast<long double>(up * L - remainder) / L;
            return quotient + up;
        }
        const long double rest = static_cast<long double>(remainder) / L + kBits * j / L;
        const long double up = std::ceil(rest);
        fraction = up - rest;
        return quotient + static_cast<uint64_t>(up);
    };
    uint64_t start = 0;
    for (uint64_t j = 0; j < L; ++j) {
        long double fraction, ignored;
        position(j, fraction);  // start, as the digit before found it
        const uint64_t next = position(j + 1, ignored);
        bits_[j] = static_cast<uint8_t>(next - start);
        const double w = static_cast<double>(std::exp2l(fraction));
        weight_[j] = w;
        unweights_[j] = static_cast<double>(k) / (w * static_cast<double>(L));
        start = next;
    }
    top_ = static_cast<uint32_t>(start - n);
    bitsPerDigit_ = static_cast<double>(bits / L);
    unweight_ = unweights_.data();
    // The products are taken times k; digit 0's weight is 1.
    image_.PrepareWeighted(bits_, k, n, c);
    imageFactor_ = k % image_.Prime();
    unitOfOutput0_ = static_cast<double>(L) / static_cast<double>(k);
    mpz_init(modulus_);
    mpz_init(fold_);
    mpz_set_ui(modulus_, k);
    mpz_mul_2exp(modulus_, modulus_, n);
    if (c > 0)
        mpz_add_ui(modulus_, modulus_, 1);
    else
        mpz_sub_ui(modulus_, modulus_, 1);
    if (c > 0) {
        twist_.resize(length / 2);
        for (uint32_t j = 0; j < length / 2; ++j) {
            const long double angle = 3.14159265358979323846264338327950288L * j / length;
            twist_[j] = {static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))};
        }
        hasOwnOutputSum_ = true;
    }
    PrepareDigitForm();
}

std::complex<double> WeightedMultiplier::TwistInto(const double* x, fftw_complex* points) const {
    // The products written out: std::complex's operator* checks for infinities on every call.
    const uint32_t half = length_ / 2;
    const std::complex<double>* twist = twist_.data();
    double sumRe = 0.0, sumIm = 0.0;
    for (uint32_t j = 0; j < half; ++j) {
        const double a = x[j], b = x[j + half], tr = twist[j].real(), ti = twist[j].imag();
        const double re = a * tr - b * ti, im = a * ti + b * tr;
        points[j][0] = re;
        points[j][1] = im;
        sumRe += re;
        sumIm += im;
    }
    return {sumRe, sumIm};
}

std::complex<double> WeightedMultiplier::Forward(double digitSum, fftw_complex* bins) {
    if (c_ < 0) return FftConvolver::Forward(digitSum, bins);
    // Digit j and digit j + L/2 as one complex point: X^(L/2) = i turns the negacyclic
    // convolution of L digits into a complex one of L/2 points modulo X^(L/2) - i, and
    // X = e^(i*pi/L) Y makes that cyclic in Y.
    const std::complex<double> sum = TwistInto(real_.data(), bins);
    fftw_execute_dft(plans_->forward, bins, bins);
    return sum;
}

void WeightedMultiplier::Inverse() {
    if (c_ < 0) {
        FftConvolver::Inverse();
        return;
    }
    const uint32_t half = length_ / 2;
    fftw_complex* z = bins_.data();
    fftw_execute_dft(plans_->inverse, z, z);
    // Back from Y to X: the real parts are digits j, the imaginary ones digits j + L/2. The
    // transform scaled by L/2; twice that is the scale the rounding expects.
    double* x = real_.data();
    const std::complex<double>* twist = twist_.data();
    double sum = 0.0;
    for (uint32_t j = 0; j < half; ++j) {
        const double re = z[j][0], im = z[j][1], tr = twist[j].real(), ti = twist[j].imag();
        sum += re;
        x[j] = 2.0 * (re * tr + im * ti);
        x[j + half] = 2.0 * (im * tr - re * ti);
    }
    ownOutputSum_ = sum / half;
}

WeightedMultiplier::~WeightedMultiplier() {
    mpz_clear(modulus_);
    mpz_clear(fold_);
}

double WeightedMultiplier::LoadDigits(const mpz_t a) {
    const size_t limbs = mpz_size(a);
    if (limbs && mpz_cmp(a, modulus_) >= 0) throw std::logic_error("weighted FFT operand not below N");
    // The limbs with zeros behind, so that every digit reads two limbs without a bound check.
    uint64_t* src = padded_.data();
    if (limbs) std::memcpy(src, mpz_limbs_read(a), limbs * sizeof(uint64_t));
    std::memset(src + limbs, 0, (padded_.size() - limbs) * sizeof(uint64_t));
    double* out = real_.data();
    int64_t* kept = rounded_.data();  // the digits as integers, for their image
    const double* weight = weight_.data();
    const uint8_t* bits = bits_.data();
    const auto digitAt = [src](size_t p, unsigned w) {
        const unsigned __int128 window = static_cast<unsigned __int128>(src[p / 64 + 1]) << 64 | src[p / 64];
        return static_cast<int64_t>(static_cast<uint64_t>(window >> (p % 64)) & ((uint64_t{1} << w) - 1));
    };
    int64_t carry = 0;
    size_t p = 0;
    // Balanced digits keep the outputs near zero and so the round-off low. Without branches:
    // whether a digit carries is as good as random.
    const auto balanced = [&](uint32_t j) {
        const unsigned w = bits[j];
        int64_t digit = digitAt(p, w) + carry;
        carry = static_cast<int64_t>(digit >= (int64_t{1} << (w - 1)));
        digit -= carry << w;
        p += w;
        kept[j] = digit;
        const double value = static_cast<double>(digit) * weight[j];
        out[j] = value;
        return value;
    };
    // Two sums, so that neither addition waits on the one before.
    double even = 0.0, odd = 0.0;
    const uint32_t top = length_ - 1;  // odd: the length is a multiple of 4
    for (uint32_t j = 0; j < top - 1; j += 2) {
        even += balanced(j);
        odd += balanced(j + 1);
    }
    even += balanced(top - 1);
    // The top digit stays unbalanced (its carry would be worth 2^p_L) and takes one bit more:
    // k*2^n + 1 may exceed 2^p_L by one.
    kept[top] = digitAt(p, bits[top] + 1u) + carry;
    const double value = static_cast<double>(kept[top]) * weight[top];
    out[top] = value;
    if (!FftExactCheckOn()) {
        loadedImage_ = 0;
    } else if (!alsoAt_) {
        loadedImage_ = image_.Of(kept, length_);
    } else {
        // Both images in one pass, over the digits as the carry pass keeps its own.
        shiftedDigits_.resize(length_);
        double* shifted = shiftedDigits_.data();
        for (uint32_t j = 0; j < length_; ++j) shifted[j] = static_cast<double>(kept[j]) + kFftRounder;
        FftShiftedPairSum sums(image_.Prime(), alsoAt_->Prime());
        sums.Add(shifted, shifted, image_.Factors(), alsoAt_->Factors(), length_);
        loadedImage_ = sums.First();
        alsoImage_ = sums.Second();
    }
    return even + odd + value;
}

void WeightedMultiplier::Carry(mpz_t out, FftProductCheck&) {
    const int64_t* whole = rounded_.data();
    // Carries through digits of their own sizes, packed into the p_L bits of the residue.
    const size_t room = (static_cast<size_t>(n_) + top_ + 63) / 64 + 1;
    mp_limb_t* limbs = mpz_limbs_write(out, static_cast<mp_size_t>(room));
    FftDigitPacker pack(limbs);
    for (uint32_t k = 0; k < length_; ++k) pack.Put(whole[k], bits_[k]);
    size_t written = pack.written;
    if (pack.accBits) limbs[written++] = pack.acc;
    const int64_t carry = pack.carry;
    while (written < room) limbs[written++] = 0;
    mpz_limbs_finish(out, static_cast<mp_size_t>(room));
    // The carry out of the top digit (a few digits long at most) is worth C*2^t*2^n with
    // C*2^t = q*k + r, and k*2^n = -c: r goes in at bit n, -c*q at bit 0. What is left is
    // within a few N of [0, N).
    const __int128 scaled = static_cast<__int128>(carry) << top_;
    const auto kk = static_cast<__int128>(k_);
    __int128 q = scaled / kk;
    if (scaled % kk < 0) --q;  // floor: r is never negative
    const auto r = static_cast<unsigned long>(scaled - q * kk);
    if (r) {
        mpz_set_ui(fold_, r);
        mpz_mul_2exp(fold_, fold_, n_);
        mpz_add(out, out, fold_);
    }
    if (c_ > 0) q = -q;
    if (q >= 0)
        mpz_add_ui(out, out, static_cast<unsigned long>(q));
    else
        mpz_sub_ui(out, out, static_cast<unsigned long>(-q));
    while (mpz_sgn(out) < 0) mpz_add(out, out, modulus_);
    while (mpz_cmp(out, modulus_) >= 0) mpz_sub(out, out, modulus_);
}
