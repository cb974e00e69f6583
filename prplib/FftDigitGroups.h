// The zero-padded product's ways between limbs and digits for the digit sizes the kit's
// lengths choose, a group of digits at a time: G digits of W bits fill exactly G*W/64 limbs,
// so within a group every digit's limb and offset are constants, and the shifts and masks
// are the processor's immediate ones instead of shifts by a register. Anything not a whole
// group (and any other size) is the caller's general loop.
#pragma once
#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <type_traits>
#include <utility>

// Digit sizes with group code: those the lengths from 2^8 to 2^24 choose, normal and careful.
inline constexpr unsigned kFftFirstGroupBits = 15;
inline constexpr unsigned kFftLastGroupBits = 22;

namespace fft_groups {

template <unsigned W>
inline constexpr unsigned kDigits = 64 / std::gcd(W, 64u);
template <unsigned W>
inline constexpr unsigned kLimbs = kDigits<W> * W / 64;

// step(std::integral_constant<unsigned, i>) for each digit i of a group, in order.
template <unsigned W, typename Step>
inline __attribute__((always_inline)) void EachDigit(Step&& step) {
    [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
        (step(std::integral_constant<unsigned, I>{}), ...);
    }(std::make_integer_sequence<unsigned, kDigits<W>>{});
}

// Balanced digits from whole groups of src, as FftMultiplier::LoadDigits takes them: out and
// kept get digits [0, done), carry (0 or 1) and sum go on. Returns done, at most `digits`.
template <unsigned W>
size_t LoadGroups(const mp_limb_t* src, size_t digits, double* out, int64_t* kept, int64_t& carry, int64_t& sum) {
    constexpr uint64_t kMask = (uint64_t{1} << W) - 1;
    constexpr int64_t kHalf = int64_t{1} << (W - 1);
    int64_t c = carry, s = sum;
    size_t j = 0;
    for (; j + kDigits<W> <= digits; j += kDigits<W>, src += kLimbs<W>) {
        EachDigit<W>([&](auto index) {
            constexpr unsigned kBit = decltype(index)::value * W;
            constexpr unsigned kLimb = kBit / 64, kOffset = kBit % 64;
            uint64_t raw = src[kLimb] >> kOffset;
            if constexpr (kOffset + W > 64) raw |= src[kLimb + 1] << (64 - kOffset);
            const auto low = static_cast<int64_t>(raw & kMask);
            // The carry out: whether low + c reaches half, bit W of low + half + c.
            const int64_t in = c;
            c = (low + kHalf + in) >> W;
            const int64_t digit = low + in - (c << W);
            out[j + decltype(index)::value] = static_cast<double>(digit);
            kept[j + decltype(index)::value] = digit;
            s += digit;
        });
    }
    carry = c;
    sum = s;
    return j;
}

// Carries whole groups of the rounded outputs into limbs, as FftDigitPacker does: limbs get
// done * W / 64 limbs, carry goes on. Returns done, at most `count`.
template <unsigned W>
size_t CarryGroups(const int64_t* whole, size_t count, mp_limb_t* limbs, int64_t& carry) {
    constexpr uint64_t kMask = (uint64_t{1} << W) - 1;
    int64_t c = carry;
    size_t k = 0;
    for (; k + kDigits<W> <= count; k += kDigits<W>, limbs += kLimbs<W>) {
        uint64_t acc = 0;
        EachDigit<W>([&](auto index) {
            constexpr unsigned kBit = decltype(index)::value * W;
            constexpr unsigned kLimb = kBit / 64, kOffset = kBit % 64;
            const int64_t v = whole[k + decltype(index)::value] + c;
            const uint64_t digit = static_cast<uint64_t>(v) & kMask;
            c = v >> W;  // floor division: the digit taken is never negative
            acc |= digit << kOffset;
            if constexpr (kOffset + W >= 64) {
                limbs[kLimb] = acc;
                if constexpr (kOffset + W > 64)
                    acc = digit >> (64 - kOffset);
                else
                    acc = 0;
            }
        });
    }
    carry = c;
    return k;
}

}  // namespace fft_groups

// The group code for digits of w bits: load(std::integral_constant<unsigned, W>) when w has
// it (returning what load returns), otherwise fallback.
template <typename Result, typename Load>
Result WithFftDigitGroups(unsigned w, Result fallback, Load&& load) {
    Result result = fallback;
    [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
        ((w == kFftFirstGroupBits + I ? (result = load(std::integral_constant<unsigned, kFftFirstGroupBits + I>{}),
                                         true)
                                      : false) ||
         ...);
    }(std::make_integer_sequence<unsigned, kFftLastGroupBits - kFftFirstGroupBits + 1>{});
    return result;
}
