// Zero-padded convolution of balanced digits, and the way back to an exact integer.
#include "prplib/FftMultiplier.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "prplib/FftDigitGroups.h"
#include "prplib/FftDigitPacker.h"

FftMultiplier::FftMultiplier(uint32_t length, unsigned wordBits, bool measured)
    : FftConvolver(length, measured), wordBits_(wordBits) {
    if (wordBits < 1 || wordBits > 30) throw std::invalid_argument("bad FFT multiplier shape");
    image_.PreparePlain(length);
    unitOfOutput0_ = length;  // the rounding scales every output by 1/length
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
    int64_t* kept = rounded_.data();  // the digits as integers, for their image
    int64_t carry = 0;
    int64_t sum = 0;  // exact: at most 2^29 digits of at most 2^29 each
    const size_t grouped = WithFftDigitGroups(w, size_t{0}, [&](auto width) {
        return fft_groups::LoadGroups<decltype(width)::value>(src, digits, out, kept, carry, sum);
    });
    for (size_t j = grouped; j < digits; ++j) {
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
        kept[j] = digit;
        sum += digit;
    }
    size_t used = digits;
    if (carry) {
        kept[used] = 1;
        out[used++] = 1.0;  // room: MaxOperandBits leaves one digit for it
        sum += 1;
    }
    loadedImage_ = FftExactCheckOn() ? image_.Of(kept, static_cast<uint32_t>(used)) : 0;
    std::memset(out + used, 0, (length_ - used) * sizeof(double));
    return static_cast<double>(sum);
}

void FftMultiplier::Carry(mpz_t out, FftProductCheck& check) {
    const int64_t* whole = rounded_.data();
    // Carries and packing into limbs, with room for every digit plus the final carry.
    const size_t room = (static_cast<size_t>(length_) * wordBits_ + 64) / 64 + 2;
    mp_limb_t* limbs = mpz_limbs_write(out, static_cast<mp_size_t>(room));
    int64_t groupCarry = 0, pendingCarry = 0;
    size_t pendingLimb = 0;
    const size_t grouped = WithFftDigitGroups(wordBits_, size_t{0}, [&](auto width) {
        return fft_groups::CarryGroups<decltype(width)::value>(whole, length_, limbs, groupCarry, pendingLimb,
                                                               pendingCarry);
    });
    // Whole groups end on a limb: the packer goes on from there.
    const size_t groupLimbs = grouped * wordBits_ / 64;
    FftDigitPacker pack(limbs + groupLimbs);
    pack.carry = groupCarry;
    for (size_t k = grouped; k < length_; ++k) pack.Put(whole[k], wordBits_);
    // The last partial limb and the final carry above it, as two's complement (the carry has
    // fewer than 64 bits and may be below zero until the pending carry is in).
    const auto rest = static_cast<unsigned __int128>(pack.acc) |
                      static_cast<unsigned __int128>(static_cast<__int128>(pack.carry)) << pack.accBits;
    size_t written = groupLimbs + pack.written;
    limbs[written++] = static_cast<mp_limb_t>(rest);
    limbs[written++] = static_cast<mp_limb_t>(rest >> 64);
    fft_groups::AddSignedAt(limbs, written, pendingLimb, pendingCarry);
    if (limbs[written - 1] >> 63) {
        // A product of non-negative numbers cannot end below zero: the outputs are garbage.
        check.carryFailed = true;
        mpz_limbs_finish(out, 0);
        return;
    }
    mpz_limbs_finish(out, static_cast<mp_size_t>(written));
}
